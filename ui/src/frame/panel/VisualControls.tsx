import type { ReactNode } from "react";
import { Crosshair, Upload, X } from "lucide-react";
import { AreaPreview } from "../area/AreaPreview";
import { ColorPicker } from "../pickers/ColorPicker";
import { FontSelect } from "../pickers/FontSelect";
import type { AreaRect } from "../settings";
import { fontFamilies, fontWeights } from "../fontMapping";
import { useAppearanceStore, type AppearanceState } from "../useAppearanceStore";
import { SelectBox } from "../widgets/SelectBox";
import { backgroundAddress, clockPositions } from "./panelText";
import type { VisualTab } from "./SettingsPreview";

export type EditedArea = "title" | "content" | "lyrics" | "bibleTitle" | "bibleContent";

const familyOptions = fontFamilies.map((f) => ({ value: f, label: f }));
const weightOptions = fontWeights.map((w) => ({ value: w, label: w }));

const labelClass = "text-[11px] font-bold uppercase tracking-wider text-muted-foreground";
const cardClass = "flex flex-col gap-3 rounded-2xl border border-border bg-card p-4";

interface ControlsProps {
  tab: VisualTab;
  aspectRatio: string;
  onPickProjectionBackground: (set: (path: string) => void) => void;
  onPickClockBackground: () => void;
  onRemoveClockBackground: () => void;
  onEditArea: (area: EditedArea) => void;
}

function Heading({
  title,
  caption,
  picture,
}: {
  title: string;
  caption: string;
  picture: ReactNode;
}) {
  return (
    <div className="flex items-start justify-between gap-3">
      <div>
        <h2 className="text-lg font-bold leading-tight">{title}</h2>
        <p className="text-xs text-muted-foreground">{caption}</p>
      </div>
      <div className="flex gap-2">{picture}</div>
    </div>
  );
}

function PictureButton({
  onClick,
  name,
  tooltip,
}: {
  onClick: () => void;
  name: string;
  tooltip?: string;
}) {
  return (
    <button
      type="button"
      aria-label={name}
      title={tooltip}
      onClick={onClick}
      className="flex size-10 items-center justify-center rounded-xl border border-border bg-secondary text-secondary-foreground hover:bg-secondary/80"
    >
      <Upload aria-hidden="true" className="size-4" />
    </button>
  );
}

function Color({
  label,
  id,
  value,
  onChange,
}: {
  label: string;
  id: string;
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <div className={cardClass}>
      <label htmlFor={id} className={labelClass}>
        {label}
      </label>
      <ColorPicker
        id={id}
        value={value}
        onChange={onChange}
        trailing={<span className="font-mono text-sm">{value.toUpperCase()}</span>}
      />
    </div>
  );
}

interface TypographyProps {
  heading: string;
  fontId: string;
  font: string;
  setFont: (v: string) => void;
  sizeName: string;
  size: number;
  setSize: (v: number) => void;
  weight?: { name: string; value: string; set: (v: string) => void };
}

function Typography({ heading, fontId, font, setFont, sizeName, size, setSize, weight }: TypographyProps) {
  return (
    <div className={cardClass}>
      <label htmlFor={fontId} className="text-sm font-bold">
        {heading}
      </label>
      <span className={labelClass}>Família da Fonte</span>
      <FontSelect
        id={fontId}
        value={font}
        onChange={setFont}
        options={familyOptions}
        searchPlaceholder="Buscar fonte..."
      />
      <div className="grid grid-cols-2 gap-3">
        <div className="flex flex-col gap-1.5">
          <span className={labelClass}>Tamanho (PX)</span>
          <input
            type="number"
            aria-label={sizeName}
            value={size}
            onChange={(e) => setSize(e.target.value === "" ? 0 : Number(e.target.value))}
            className="w-full rounded-xl border border-border bg-background p-3 text-center text-sm"
          />
        </div>
        {weight && (
          <div className="flex flex-col gap-1.5">
            <span className={labelClass}>Peso Visual</span>
            <SelectBox
              aria-label={weight.name}
              value={weight.value}
              onChange={weight.set}
              options={weightOptions}
            />
          </div>
        )}
      </div>
    </div>
  );
}

function AreaControl({
  label,
  previewLabel,
  button,
  area,
  background,
  aspectRatio,
  onEdit,
}: {
  label: string;
  previewLabel: string;
  button: string;
  area: AreaRect;
  background: string;
  aspectRatio: string;
  onEdit: () => void;
}) {
  return (
    <div className={cardClass}>
      <span className={labelClass}>{label}</span>
      <AreaPreview
        backgroundSrc={backgroundAddress(background)}
        area={area}
        label={previewLabel}
        aspectRatio={aspectRatio}
      />
      <button
        type="button"
        onClick={onEdit}
        className="flex w-full items-center justify-center gap-2 rounded-xl border border-primary/30 bg-primary/10 px-3 py-2.5 text-sm font-semibold text-primary hover:bg-primary/20"
      >
        <Crosshair aria-hidden="true" className="size-4" />
        {button}
      </button>
    </div>
  );
}

/** The controls of the chosen sub-tab; every change goes straight to the appearance store. */
export function VisualControls({
  tab,
  aspectRatio,
  onPickProjectionBackground,
  onPickClockBackground,
  onRemoveClockBackground,
  onEditArea,
}: ControlsProps) {
  const s: AppearanceState = useAppearanceStore();

  switch (tab) {
    case "title":
      return (
        <>
          <Heading
            title="Fundo de Título"
            caption="Configuração do Slide Inicial"
            picture={
              <PictureButton
                name="Trocar imagem"
                tooltip="Trocar imagem"
                onClick={() => onPickProjectionBackground(s.setSongBackground)}
              />
            }
          />
          <Color label="Cor do Texto" id="song-title-color" value={s.songTitleColor} onChange={s.setSongTitleColor} />
          <Typography
            heading="Tipografia do Título"
            fontId="song-title-font"
            font={s.songTitleFont}
            setFont={s.setSongTitleFont}
            sizeName="Tamanho da fonte do título (px)"
            size={s.songTitleSize}
            setSize={s.setSongTitleSize}
            weight={{ name: "Peso da fonte do título", value: s.songTitleWeight, set: s.setSongTitleWeight }}
          />
          <AreaControl
            label="Área de Exibição do Título"
            previewLabel="Título"
            button="Selecionar área do título"
            area={s.titleArea}
            background={s.songBackground}
            aspectRatio={aspectRatio}
            onEdit={() => onEditArea("title")}
          />
          <AreaControl
            label="Área de Exibição das Letras"
            previewLabel="Letras"
            button="Selecionar área das letras"
            area={s.contentArea}
            background={s.songBackground}
            aspectRatio={aspectRatio}
            onEdit={() => onEditArea("content")}
          />
        </>
      );
    case "lyrics":
      return (
        <>
          <Heading
            title="Fundo de Louvor"
            caption="Letras e Refrãos das Músicas"
            picture={
              <PictureButton
                name="Trocar imagem de fundo"
                onClick={() => onPickProjectionBackground(s.setSongBodyBackground)}
              />
            }
          />
          <Color label="Cor das Letras" id="song-lyrics-color" value={s.songLyricsColor} onChange={s.setSongLyricsColor} />
          <Typography
            heading="Tipografia do Louvor"
            fontId="song-lyrics-font"
            font={s.songLyricsFont}
            setFont={s.setSongLyricsFont}
            sizeName="Tamanho da fonte das letras (px)"
            size={s.songLyricsSize}
            setSize={s.setSongLyricsSize}
            weight={{ name: "Peso da fonte das letras", value: s.songLyricsWeight, set: s.setSongLyricsWeight }}
          />
          <AreaControl
            label="Área de Exibição das Letras"
            previewLabel="Letras"
            button="Selecionar área das letras"
            area={s.lyricsArea}
            background={s.songBodyBackground}
            aspectRatio={aspectRatio}
            onEdit={() => onEditArea("lyrics")}
          />
        </>
      );
    case "bible":
      return (
        <>
          <Heading
            title="Fundo da Bíblia"
            caption="Escrituras e Versículos"
            picture={
              <PictureButton
                name="Trocar imagem de fundo"
                onClick={() => onPickProjectionBackground(s.setBibleBackground)}
              />
            }
          />
          <Color
            label="Referência (Livro/Capítulo)"
            id="bible-title-color"
            value={s.bibleTitleColor}
            onChange={s.setBibleTitleColor}
          />
          <Typography
            heading="Tipografia da Referência"
            fontId="bible-title-font"
            font={s.bibleTitleFont}
            setFont={s.setBibleTitleFont}
            sizeName="Tamanho da fonte da referência (px)"
            size={s.bibleTitleSize}
            setSize={s.setBibleTitleSize}
            weight={{ name: "Peso da fonte da referência", value: s.bibleTitleWeight, set: s.setBibleTitleWeight }}
          />
          <Color
            label="Texto do Versículo"
            id="bible-lyrics-color"
            value={s.bibleLyricsColor}
            onChange={s.setBibleLyricsColor}
          />
          <Typography
            heading="Tipografia do Versículo"
            fontId="bible-lyrics-font"
            font={s.bibleLyricsFont}
            setFont={s.setBibleLyricsFont}
            sizeName="Tamanho da fonte do versículo (px)"
            size={s.bibleLyricsSize}
            setSize={s.setBibleLyricsSize}
            weight={{ name: "Peso da fonte do versículo", value: s.bibleLyricsWeight, set: s.setBibleLyricsWeight }}
          />
          <AreaControl
            label="Área de Exibição da Referência"
            previewLabel="Referência"
            button="Selecionar área da referência"
            area={s.bibleTitleArea}
            background={s.bibleBackground}
            aspectRatio={aspectRatio}
            onEdit={() => onEditArea("bibleTitle")}
          />
          <AreaControl
            label="Área de Exibição do Versículo"
            previewLabel="Versículo"
            button="Selecionar área do versículo"
            area={s.bibleContentArea}
            background={s.bibleBackground}
            aspectRatio={aspectRatio}
            onEdit={() => onEditArea("bibleContent")}
          />
        </>
      );
    case "clock":
      return (
        <>
          <Heading
            title="Visual do Relógio"
            caption="Relógio e Timer na Projeção"
            picture={
              <>
                <PictureButton
                  name="Trocar imagem de fundo"
                  tooltip="Trocar imagem de fundo"
                  onClick={onPickClockBackground}
                />
                {s.clockBackground !== "" && (
                  <button
                    type="button"
                    aria-label="Remover imagem de fundo"
                    title="Remover imagem de fundo"
                    onClick={onRemoveClockBackground}
                    className="flex size-10 items-center justify-center rounded-xl border border-destructive/30 bg-destructive/10 text-destructive hover:bg-destructive/20"
                  >
                    <X aria-hidden="true" className="size-4" />
                  </button>
                )}
              </>
            }
          />
          <div className={cardClass}>
            <label htmlFor="clock-position" className={labelClass}>
              Posição na Tela
            </label>
            <SelectBox
              id="clock-position"
              value={s.clockPosition}
              onChange={s.setClockPosition}
              options={clockPositions}
            />
          </div>
          <Color label="Cor do Texto" id="clock-text-color" value={s.clockColor} onChange={s.setClockColor} />
          <Color label="Cor de Fundo" id="clock-bg-color" value={s.clockBgColor} onChange={s.setClockBgColor} />
          <Typography
            heading="Tipografia"
            fontId="clock-font"
            font={s.clockFont}
            setFont={s.setClockFont}
            sizeName="Tamanho da fonte do relógio (px)"
            size={s.clockSize}
            setSize={s.setClockSize}
          />
        </>
      );
  }
}
