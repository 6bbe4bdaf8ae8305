import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { AreaRect } from "@/frame/settings";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import { clampTextSize, clockFallbackSize } from "@/frame/textSize";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { backgroundAddress, clockPlacement } from "@/projection/screenLook";

export type VisualTab = "title" | "lyrics" | "bible" | "clock";

export const visualTabs: { id: VisualTab; label: string }[] = [
  { id: "title", label: "TÍTULO" },
  { id: "lyrics", label: "LOUVOR" },
  { id: "bible", label: "BÍBLIA" },
  { id: "clock", label: "RELÓGIO" },
];

export const sampleTitle = "GRANDE É O SENHOR";
export const sampleStanza = "Grande é o Senhor\nE mui digno de louvor\nNa cidade do nosso Deus\nNo seu santo monte";
export const sampleReference = "JOÃO 8:32";
export const sampleVerse = "E conhecereis a verdade,\ne a verdade vos libertará.";
export const sampleTime = "12:34:56";

const strongShadow = "0 4px 12px rgba(0,0,0,0.8)";

interface PreviewProps {
  tab: VisualTab;
  onTab: (tab: VisualTab) => void;
  aspectRatio: string;
  monitorWidth: number;
  clockPictureUrl: string;
}

function AreaBox({ area, children }: { area: AreaRect; children: ReactNode }) {
  return (
    <div
      className="absolute flex items-center justify-center overflow-hidden"
      style={{
        top: `${area.top}%`,
        left: `${area.left}%`,
        width: `${area.width}%`,
        height: `${area.height}%`,
      }}
    >
      {children}
    </div>
  );
}

// A background setting as the projection page draws it: an empty one is no picture, the shade only.
function Backdrop({ background }: { background: string }) {
  const src = backgroundAddress(background);
  return (
    <>
      {src !== null && (
        <img
          key={src}
          src={src}
          alt="Pré-visualização do fundo da projeção"
          draggable={false}
          className="absolute inset-0 h-full w-full object-fill [animation:fade-in_1s_ease-out]"
        />
      )}
      <div className="absolute inset-0 bg-black/30" />
    </>
  );
}

/** The scaled, live preview of the chosen sub-tab's look. */
export function SettingsPreview({ tab, onTab, aspectRatio, monitorWidth, clockPictureUrl }: PreviewProps) {
  const look = useAppearanceStore();
  const boxRef = useRef<HTMLDivElement>(null);
  const [boxWidth, setBoxWidth] = useState(0);

  // The box keeps the projection's proportions; texts scale with its width.
  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    setBoxWidth(box.getBoundingClientRect().width);
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) setBoxWidth(entry.contentRect.width);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  // A size drawn as the projection page draws it, scaled to the box.
  const px = (drawn: number | null) =>
    drawn === null ? undefined : `${(drawn * boxWidth) / (monitorWidth || 1920)}px`;
  const text = (color: string, family: string, size: number, weight: string, shadow: string): CSSProperties => ({
    color,
    fontFamily: cssFontFamily(family),
    fontSize: px(clampTextSize(size)),
    fontWeight: cssFontWeight(weight),
    textShadow: shadow,
  });

  const stanza = (wide: boolean) => (
    <p
      data-testid="preview-stanza"
      className={`whitespace-pre-line text-left uppercase leading-[1.3] ${wide ? "w-full" : ""}`}
      style={{
        ...text(look.songLyricsColor, look.songLyricsFont, look.songLyricsSize, look.songLyricsWeight, strongShadow),
        paddingLeft: "2%",
        paddingRight: "2%",
      }}
    >
      {sampleStanza}
    </p>
  );

  let content: ReactNode;
  let fill: CSSProperties = {};
  switch (tab) {
    case "title":
      content = (
        <>
          <Backdrop background={look.songBackground} />
          <AreaBox area={look.titleArea}>
            <p
              data-testid="preview-title"
              className="text-center uppercase leading-[1.2]"
              style={text(
                look.songTitleColor,
                look.songTitleFont,
                look.songTitleSize,
                look.songTitleWeight,
                strongShadow,
              )}
            >
              {sampleTitle}
            </p>
          </AreaBox>
          <AreaBox area={look.contentArea}>{stanza(false)}</AreaBox>
        </>
      );
      break;
    case "lyrics":
      content = (
        <>
          <Backdrop background={look.songBodyBackground} />
          <AreaBox area={look.lyricsArea}>{stanza(true)}</AreaBox>
        </>
      );
      break;
    case "bible":
      content = (
        <>
          <Backdrop background={look.bibleBackground} />
          <AreaBox area={look.bibleTitleArea}>
            <p
              data-testid="preview-reference"
              className="rounded-[0.6rem] border border-[rgba(255,255,255,0.1)] bg-[rgba(0,0,0,0.4)] backdrop-blur-[12px]"
              style={{
                ...text(
                  look.bibleTitleColor,
                  look.bibleTitleFont,
                  look.bibleTitleSize,
                  look.bibleTitleWeight,
                  "0 2px 8px rgba(0,0,0,0.5)",
                ),
                padding: "1% 2.5%",
              }}
            >
              {sampleReference}
            </p>
          </AreaBox>
          <AreaBox area={look.bibleContentArea}>
            <p
              data-testid="preview-verse"
              className="w-full whitespace-pre-line text-center italic leading-[1.3]"
              style={{
                ...text(
                  look.bibleLyricsColor,
                  look.bibleLyricsFont,
                  look.bibleLyricsSize,
                  look.bibleLyricsWeight,
                  strongShadow,
                ),
                paddingLeft: "2%",
                paddingRight: "2%",
              }}
            >
              {sampleVerse}
            </p>
          </AreaBox>
        </>
      );
      break;
    case "clock":
      fill = { backgroundColor: look.clockBgColor };
      content = (
        <>
          {clockPictureUrl !== "" && (
            <>
              <img
                key={clockPictureUrl}
                src={clockPictureUrl}
                alt="Imagem de fundo do relógio"
                draggable={false}
                className="absolute inset-0 h-full w-full object-fill [animation:fade-in_1s_ease-out]"
              />
              <div className="absolute inset-0 bg-black/30" />
            </>
          )}
          <div data-testid="preview-clock" className="absolute inset-0 flex" style={clockPlacement(look.clockPosition)}>
            <span
              className="font-bold tabular-nums"
              style={{
                color: look.clockColor,
                fontFamily: cssFontFamily(look.clockFont),
                fontSize: px(clampTextSize(look.clockSize, clockFallbackSize)),
                textShadow: "0 4px 20px rgba(0,0,0,0.5)",
              }}
            >
              {sampleTime}
            </span>
          </div>
        </>
      );
      break;
  }

  return (
    <div className="hidden min-w-0 flex-1 flex-col gap-4 lg:flex">
      <div className="flex gap-2" role="group" aria-label="Pré-visualização">
        {visualTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            aria-pressed={tab === t.id}
            onClick={() => onTab(t.id)}
            className={`rounded-lg px-4 py-2 text-xs font-bold tracking-wider ${tab === t.id ? "bg-primary text-primary-foreground" : "bg-secondary text-muted-foreground hover:text-foreground"}`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div
        ref={boxRef}
        data-testid="settings-preview"
        className="relative w-full max-w-[64rem] overflow-hidden rounded-2xl bg-black transition-[background-color] duration-1000"
        style={{ aspectRatio, ...fill }}
      >
        {content}
      </div>
    </div>
  );
}
