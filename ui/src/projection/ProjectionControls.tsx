import { Command, CornerDownLeft, Play, Snowflake, Square } from "lucide-react";
import { isMac } from "@/frame/platform";
import { Button } from "@/frame/widgets/Button";

/**
 * How each part words its controls: the presenter names its keys and says what freezing keeps in
 * the button's name; the gallery says it in the button's title.
 */
const wording = {
  presenter: {
    freeze: "Congelar (F10)",
    frozen: "Congelado (F10)",
    freezeHint: { "aria-label": "Congelar slide atual no telão" },
    unfreezeHint: { "aria-label": "Descongelar projeção" },
    stop: "Parar (Esc)",
    project: "Projetar (F5)",
  },
  gallery: {
    freeze: "Congelar",
    frozen: "Congelado",
    freezeHint: { title: "Congelar imagem atual no telão" },
    unfreezeHint: { title: "Descongelar projeção" },
    stop: "Parar",
    project: "Projetar",
  },
} as const;

export interface ProjectionControlsProps {
  part: keyof typeof wording;
  isProjecting: boolean;
  isFrozen: boolean;
  /** Something to project is selected: an item, a picture. */
  canProject: boolean;
  onToggleFreeze: () => void;
  onStop: () => void;
  onProject: () => void;
}

/**
 * The projection's buttons: the freeze toggle while something is projected or frozen, then "Parar"
 * while projecting, else "Projetar" (not while frozen, nor with nothing selected).
 */
export function ProjectionControls({
  part,
  isProjecting,
  isFrozen,
  canProject,
  onToggleFreeze,
  onStop,
  onProject,
}: ProjectionControlsProps) {
  const words = wording[part];
  // The presenter's start key on a Mac is Command+Enter, drawn as its two keys.
  const macKeys = part === "presenter" && isMac();
  return (
    <>
      {(isProjecting || isFrozen) && (
        <Button
          size="sm"
          variant={isFrozen ? "info" : "secondary"}
          aria-pressed={isFrozen}
          {...(isFrozen ? words.unfreezeHint : words.freezeHint)}
          icon={<Snowflake aria-hidden="true" className={`size-4 ${isFrozen ? "animate-pulse" : ""}`} />}
          onClick={onToggleFreeze}
        >
          {isFrozen ? words.frozen : words.freeze}
        </Button>
      )}
      {isProjecting ? (
        <Button
          size="sm"
          variant="destructive"
          icon={<Square aria-hidden="true" className="size-4" />}
          onClick={onStop}
        >
          {words.stop}
        </Button>
      ) : (
        <Button
          size="sm"
          variant="primary"
          disabled={!canProject || isFrozen}
          aria-label={macKeys ? "Projetar (Comando+Enter)" : undefined}
          icon={<Play aria-hidden="true" className="size-4" />}
          onClick={onProject}
        >
          {macKeys ? (
            <>
              Projetar (<Command aria-hidden="true" className="size-3.5" />
              <CornerDownLeft aria-hidden="true" className="size-3.5" />)
            </>
          ) : (
            words.project
          )}
        </Button>
      )}
    </>
  );
}
