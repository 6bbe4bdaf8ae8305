import type { ReactNode } from "react";
import { Crosshair, Upload, X } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { AreaPreview } from "@/frame/area/AreaPreview";
import { ColorPicker } from "@/frame/pickers/ColorPicker";
import { FontSelect } from "@/frame/pickers/FontSelect";
import { fontFamilies, fontWeights } from "@/frame/fontMapping";
import { largestTextSize, readTextSize, smallestTextSize } from "@/frame/textSize";
import {
  setterOf,
  useAppearanceStore,
  type AppearanceState,
  type FieldOf,
  type StoredAppearance,
} from "@/frame/useAppearanceStore";
import { backgroundAddress } from "@/projection/screenLook";
import { NumberField } from "@/frame/widgets/NumberField";
import { SelectBox, type SelectOption } from "@/frame/widgets/SelectBox";
import { clockPositions } from "./panelText";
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

function Heading({ title, caption, picture }: { title: string; caption: string; picture: ReactNode }) {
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

function PictureButton({ onClick, name, tooltip }: { onClick: () => void; name: string; tooltip?: string }) {
  return (
    <Button size="icon" aria-label={name} title={tooltip} onClick={onClick} className="border border-border">
      <Upload aria-hidden="true" className="size-4" />
    </Button>
  );
}

/** The prefixes of the stored fields that end in `Suffix`: "clock" of "clockFont". */
type PrefixOf<Suffix extends string> = {
  [F in keyof StoredAppearance]: F extends `${infer P}${Suffix}` ? P : never;
}[keyof StoredAppearance];
type Face = PrefixOf<"Font">;
type WeightedFace = PrefixOf<"Weight">;

/** A colour field with its swatches. */
interface ColorRow {
  color: FieldOf<string>;
  label: string;
  id: string;
}

/**
 * A typeface: its `…Font` and `…Size` fields, and its `…Weight` when it has one;
 * `size` and `weight` are the names of their inputs.
 */
type TypeRow = { heading: string; id: string; size: string } & (
  { face: WeightedFace; weight: string } | { face: Exclude<Face, WeightedFace>; weight?: undefined }
);

/** An edited area (field `…Area`) drawn over the sub-tab's background. */
interface AreaRow {
  area: EditedArea;
  label: string;
  preview: string;
  button: string;
}

/** A text field chosen from a list. */
interface ChoiceRow {
  choice: FieldOf<string>;
  label: string;
  id: string;
  options: SelectOption[];
}

type Control = ColorRow | TypeRow | AreaRow | ChoiceRow;

interface TabLook {
  title: string;
  caption: string;
  /** The picture the sub-tab's areas are drawn over. */
  background: FieldOf<string>;
  /** The name and tooltip of the button that changes it. */
  picture: { name: string; tooltip?: string };
  controls: Control[];
}

const tabLooks: Record<VisualTab, TabLook> = {
  title: {
    title: "Fundo de Título",
    caption: "Configuração do Slide Inicial",
    background: "songBackground",
    picture: { name: "Trocar imagem", tooltip: "Trocar imagem" },
    controls: [
      { color: "songTitleColor", label: "Cor do Texto", id: "song-title-color" },
      {
        face: "songTitle",
        heading: "Tipografia do Título",
        id: "song-title-font",
        size: "Tamanho da fonte do título (px)",
        weight: "Peso da fonte do título",
      },
      { area: "title", label: "Área de Exibição do Título", preview: "Título", button: "Selecionar área do título" },
      {
        area: "content",
        label: "Área de Exibição das Letras",
        preview: "Letras",
        button: "Selecionar área das letras",
      },
    ],
  },
  lyrics: {
    title: "Fundo de Louvor",
    caption: "Letras e Refrãos das Músicas",
    background: "songBodyBackground",
    picture: { name: "Trocar imagem de fundo" },
    controls: [
      { color: "songLyricsColor", label: "Cor das Letras", id: "song-lyrics-color" },
      {
        face: "songLyrics",
        heading: "Tipografia do Louvor",
        id: "song-lyrics-font",
        size: "Tamanho da fonte das letras (px)",
        weight: "Peso da fonte das letras",
      },
      { area: "lyrics", label: "Área de Exibição das Letras", preview: "Letras", button: "Selecionar área das letras" },
    ],
  },
  bible: {
    title: "Fundo da Bíblia",
    caption: "Escrituras e Versículos",
    background: "bibleBackground",
    picture: { name: "Trocar imagem de fundo" },
    controls: [
      { color: "bibleTitleColor", label: "Referência (Livro/Capítulo)", id: "bible-title-color" },
      {
        face: "bibleTitle",
        heading: "Tipografia da Referência",
        id: "bible-title-font",
        size: "Tamanho da fonte da referência (px)",
        weight: "Peso da fonte da referência",
      },
      { color: "bibleLyricsColor", label: "Texto do Versículo", id: "bible-lyrics-color" },
      {
        face: "bibleLyrics",
        heading: "Tipografia do Versículo",
        id: "bible-lyrics-font",
        size: "Tamanho da fonte do versículo (px)",
        weight: "Peso da fonte do versículo",
      },
      {
        area: "bibleTitle",
        label: "Área de Exibição da Referência",
        preview: "Referência",
        button: "Selecionar área da referência",
      },
      {
        area: "bibleContent",
        label: "Área de Exibição do Versículo",
        preview: "Versículo",
        button: "Selecionar área do versículo",
      },
    ],
  },
  clock: {
    title: "Visual do Relógio",
    caption: "Relógio e Timer na Projeção",
    background: "clockBackground",
    picture: { name: "Trocar imagem de fundo", tooltip: "Trocar imagem de fundo" },
    controls: [
      { choice: "clockPosition", label: "Posição na Tela", id: "clock-position", options: clockPositions },
      { color: "clockColor", label: "Cor do Texto", id: "clock-text-color" },
      { color: "clockBgColor", label: "Cor de Fundo", id: "clock-bg-color" },
      { face: "clock", heading: "Tipografia", id: "clock-font", size: "Tamanho da fonte do relógio (px)" },
    ],
  },
};

function Color({ row, s }: { row: ColorRow; s: AppearanceState }) {
  const value = s[row.color];
  return (
    <div className={cardClass}>
      <label htmlFor={row.id} className={labelClass}>
        {row.label}
      </label>
      <ColorPicker
        id={row.id}
        value={value}
        onChange={setterOf(s, row.color)}
        trailing={<span className="font-mono text-sm">{value.toUpperCase()}</span>}
      />
    </div>
  );
}

function Choice({ row, s }: { row: ChoiceRow; s: AppearanceState }) {
  return (
    <div className={cardClass}>
      <label htmlFor={row.id} className={labelClass}>
        {row.label}
      </label>
      <SelectBox id={row.id} value={s[row.choice]} onChange={setterOf(s, row.choice)} options={row.options} />
    </div>
  );
}

function Typography({ row, s }: { row: TypeRow; s: AppearanceState }) {
  const setSize = setterOf(s, `${row.face}Size`);
  return (
    <div className={cardClass}>
      <label htmlFor={row.id} className="text-sm font-bold">
        {row.heading}
      </label>
      <span className={labelClass}>Família da Fonte</span>
      <FontSelect
        id={row.id}
        value={s[`${row.face}Font`]}
        onChange={setterOf(s, `${row.face}Font`)}
        options={familyOptions}
        searchPlaceholder="Buscar fonte..."
      />
      <div className="grid grid-cols-2 gap-3">
        <div className="flex flex-col gap-1.5">
          <span className={labelClass}>Tamanho (PX)</span>
          <NumberField
            aria-label={row.size}
            // Only a whole size the projection page draws as it is gets stored, once the field is
            // left: typing 2001 passes through 20 and 200, which must not be stored on the way,
            // and a size out of range brings back the one in force before the typing.
            min={smallestTextSize}
            max={largestTextSize}
            step={1}
            read={readTextSize}
            commit="leave"
            value={s[`${row.face}Size`]}
            onValue={setSize}
            className="w-full rounded-xl border border-border bg-background p-3 text-center text-sm"
          />
        </div>
        {row.weight !== undefined && (
          <div className="flex flex-col gap-1.5">
            <span className={labelClass}>Peso Visual</span>
            <SelectBox
              aria-label={row.weight}
              value={s[`${row.face}Weight`]}
              onChange={setterOf(s, `${row.face}Weight`)}
              options={weightOptions}
            />
          </div>
        )}
      </div>
    </div>
  );
}

function AreaControl({
  row,
  s,
  background,
  aspectRatio,
  onEdit,
}: {
  row: AreaRow;
  s: AppearanceState;
  background: string;
  aspectRatio: string;
  onEdit: (area: EditedArea) => void;
}) {
  return (
    <div className={cardClass}>
      <span className={labelClass}>{row.label}</span>
      <AreaPreview
        backgroundSrc={backgroundAddress(background) ?? ""}
        area={s[`${row.area}Area`]}
        label={row.preview}
        aspectRatio={aspectRatio}
      />
      <Button
        variant="soft"
        onClick={() => onEdit(row.area)}
        icon={<Crosshair aria-hidden="true" className="size-4" />}
        className="w-full"
      >
        {row.button}
      </Button>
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
  const look = tabLooks[tab];
  const background = s[look.background];

  const picture =
    tab === "clock" ? (
      <>
        <PictureButton {...look.picture} onClick={onPickClockBackground} />
        {s.clockBackground !== "" && (
          <Button
            size="icon"
            variant="softDestructive"
            aria-label="Remover imagem de fundo"
            title="Remover imagem de fundo"
            onClick={onRemoveClockBackground}
          >
            <X aria-hidden="true" className="size-4" />
          </Button>
        )}
      </>
    ) : (
      <PictureButton {...look.picture} onClick={() => onPickProjectionBackground(setterOf(s, look.background))} />
    );

  // Keyed by place, so switching sub-tabs reuses a control of the same kind in the same place.
  const controls = look.controls.map((row, i) =>
    "color" in row ? (
      <Color key={i} row={row} s={s} />
    ) : "choice" in row ? (
      <Choice key={i} row={row} s={s} />
    ) : "face" in row ? (
      <Typography key={i} row={row} s={s} />
    ) : (
      <AreaControl key={i} row={row} s={s} background={background} aspectRatio={aspectRatio} onEdit={onEditArea} />
    ),
  );

  return (
    <>
      <Heading title={look.title} caption={look.caption} picture={picture} />
      {controls}
    </>
  );
}
