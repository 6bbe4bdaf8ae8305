import { useRef, useState, type MouseEvent } from "react";
import type { AreaRect } from "../settings";
import { Button } from "../widgets/Button";
import { NumberField } from "../widgets/NumberField";
import { useFocusTrap } from "../widgets/useFocusTrap";
import {
  clampArea,
  confirmedArea,
  dragCursor,
  dragResult,
  hitTestArea,
  minAreaPercent,
  pointInBox,
  roundArea,
  tolerancePercent,
  typedArea,
  type DragMode,
  type Point,
} from "./areaMath";

export interface AreaSelectorProps {
  backgroundSrc: string;
  initialArea?: AreaRect;
  onSelect: (area: AreaRect) => void;
  onCancel: () => void;
}

interface Drag {
  mode: DragMode;
  start: Point;
  current: Point;
  startArea: AreaRect;
}

const fields = [
  { key: "top", label: "Topo %" },
  { key: "left", label: "Esquerda %" },
  { key: "width", label: "Largura %" },
  { key: "height", label: "Altura %" },
] as const;

const marks = Array.from({ length: 11 }, (_, i) => i * 10);

/** The 24 px band with 0 … 100 along the top ("x") or down the left side ("y"). */
function Ruler({ along }: { along: "x" | "y" }) {
  const across = along === "x";
  return (
    <div
      className={`pointer-events-none absolute bg-black/50 ${across ? "inset-x-0 top-0 h-6" : "inset-y-0 left-0 w-6"}`}
    >
      {marks.map((m) => (
        <div
          key={m}
          className={`absolute ${across ? "top-0" : "left-0"}`}
          style={across ? { left: `${m}%` } : { top: `${m}%` }}
        >
          <div className={`bg-white/70 ${across ? "h-1.5 w-px" : "h-px w-1.5"}`} />
          <span
            className={`absolute font-mono text-[9px] text-white/70 ${across ? "left-0.5 top-1.5" : "left-1.5 top-0.5"}`}
          >
            {m}
          </span>
        </div>
      ))}
    </div>
  );
}

const boxStyle = (a: AreaRect) => ({
  top: `${a.top}%`,
  left: `${a.left}%`,
  width: `${a.width}%`,
  height: `${a.height}%`,
});

/** Full-window editor of one layout area: draw, move, resize or type it. Never closes itself. */
export function AreaSelector({ backgroundSrc, initialArea, onSelect, onCancel }: AreaSelectorProps) {
  // A stored area that passes the screen's edge is shown, and edited, as the part on the screen.
  const initial = initialArea && clampArea(initialArea);
  const dialogRef = useRef<HTMLDivElement>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [working, setWorking] = useState<AreaRect>(() => initial ?? { top: 0, left: 0, width: 100, height: 100 });
  const [edited, setEdited] = useState(false);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [hover, setHover] = useState<DragMode | null>(null);
  // Escape cancels, and only while this editor is the topmost dialog.
  useFocusTrap(dialogRef, onCancel, { initialFocusRef: dialogRef });

  const target = edited ? working : initial;

  const locate = (event: MouseEvent) => {
    const box = surfaceRef.current!.getBoundingClientRect();
    const point = pointInBox(event.clientX, event.clientY, box);
    const mode = target ? hitTestArea(point, target, tolerancePercent(box.width), tolerancePercent(box.height)) : null;
    return { point, mode };
  };

  const onMouseDown = (event: MouseEvent) => {
    const { point, mode } = locate(event);
    setDrag({
      mode: mode ?? "draw",
      start: point,
      current: point,
      startArea: target ?? working,
    });
  };

  const onMouseMove = (event: MouseEvent) => {
    const { point, mode } = locate(event);
    if (drag) setDrag({ ...drag, current: point });
    else setHover(mode);
  };

  const onMouseUp = (event: MouseEvent) => {
    if (!drag) {
      setHover(null);
      return;
    }
    const current = locate(event).point;
    const result = dragResult(drag.mode, drag.startArea, drag.start, current);
    const tooSmall = drag.mode === "draw" && (result.width < minAreaPercent || result.height < minAreaPercent);
    if (!tooSmall) {
      setWorking(roundArea(result));
      setEdited(true);
    }
    setDrag(null);
    setHover(null);
  };

  const type = (key: keyof AreaRect, value: number) => {
    setWorking((w) => typedArea(w, key, value));
    setEdited(true);
  };

  const selection = drag ? dragResult(drag.mode, drag.startArea, drag.start, drag.current) : edited ? working : null;
  const mode = drag?.mode ?? hover;
  const cursor = drag?.mode === "move" ? "grabbing" : mode ? dragCursor[mode] : "crosshair";
  const stopMouse = (e: MouseEvent) => e.stopPropagation();

  return (
    <div
      ref={dialogRef}
      role="dialog"
      aria-modal="true"
      aria-label="Seletor de área de projeção"
      tabIndex={-1}
      className="fixed inset-0 z-[10000] bg-black p-4 outline-none"
    >
      <div
        ref={surfaceRef}
        data-testid="area-surface"
        className="relative h-full w-full select-none overflow-hidden rounded-xl"
        style={{ cursor }}
        onMouseDown={onMouseDown}
        onMouseMove={onMouseMove}
        onMouseUp={onMouseUp}
        onMouseLeave={() => setHover(null)}
      >
        <img
          src={backgroundSrc}
          alt=""
          draggable={false}
          className="pointer-events-none absolute inset-0 h-full w-full object-fill"
        />
        <div className="pointer-events-none absolute inset-0 bg-black/30" />
        <Ruler along="x" />
        <Ruler along="y" />
        {initial && !drag && (
          <div
            data-testid="area-initial"
            className="pointer-events-none absolute border-2 border-dashed border-white/40"
            style={boxStyle(initial)}
          >
            <span className="absolute left-1 top-1 rounded bg-black/60 px-1.5 py-0.5 text-[10px] font-bold text-white/70">
              Atual
            </span>
          </div>
        )}
        {selection && (
          <div
            data-testid="area-selection"
            className="pointer-events-none absolute border-2 border-dashed border-primary bg-primary/15"
            style={boxStyle(selection)}
          />
        )}
        <div
          className="absolute right-8 top-8 flex w-56 cursor-default flex-col gap-2 rounded-xl border border-white/10 bg-black/80 p-4 text-white"
          onMouseDown={stopMouse}
          onMouseUp={stopMouse}
          onMouseMove={stopMouse}
        >
          {fields.map(({ key, label }) => (
            <label key={key} className="flex items-center justify-between gap-2 text-xs">
              <span>{label}</span>
              <NumberField
                id={`area-${key}`}
                min={0}
                max={100}
                step={0.01}
                value={working[key]}
                onValue={(value) => type(key, value)}
                className="w-24 rounded-md border border-white/20 bg-white/10 px-2 py-1 text-right text-sm text-white"
              />
            </label>
          ))}
          <Button size="sm" variant="primary" onClick={() => onSelect(confirmedArea(working))} className="mt-2">
            Confirmar
          </Button>
        </div>
        <p className="pointer-events-none absolute inset-x-0 bottom-8 text-center text-sm text-white/80">
          Selecione a área arrastando na tela e clique em Confirmar • ESC para cancelar
        </p>
      </div>
    </div>
  );
}
