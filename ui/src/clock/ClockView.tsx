import { memo, useCallback, useEffect, useRef, useState } from "react";
import { ChevronDown, ChevronUp, Clock, Monitor, Pause, Play, RotateCcw, Square, Timer } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { NumberField } from "@/frame/widgets/NumberField";
import { SelectBox } from "@/frame/widgets/SelectBox";
import { pressAndHold } from "./pressAndHold";
import type { ClockMode, TimerField } from "./useClockStore";
import { useClock, useTimeOfDay, useTimerField, type ClockTab } from "./useClock";
import { useMonitors } from "@/projection/useMonitors";

function ClockModeTabs({ mode, onChange }: { mode: ClockMode; onChange: (mode: ClockMode) => void }) {
  const tabs = [
    { mode: "clock" as const, label: "Hora Atual", Icon: Clock },
    { mode: "timer" as const, label: "Timer", Icon: Timer },
  ];
  return (
    <div role="tablist" className="flex gap-2 rounded-2xl bg-muted p-1">
      {tabs.map(({ mode: m, label, Icon }) => (
        <button
          key={m}
          type="button"
          role="tab"
          aria-selected={mode === m}
          onClick={() => onChange(m)}
          className={`flex flex-1 items-center justify-center gap-2 rounded-xl px-4 py-2.5 text-sm font-semibold transition-colors ${
            mode === m ? "bg-primary text-primary-foreground shadow" : "text-muted-foreground hover:text-foreground"
          }`}
        >
          <Icon aria-hidden="true" className="size-4" />
          {label}
        </button>
      ))}
    </div>
  );
}

function LiveClock() {
  const time = useTimeOfDay();
  return (
    <div className="flex flex-col items-center gap-2">
      {/* The box keeps the size of its hidden pattern; the time is drawn over it, out of the
          page's flow, so a tick lays out and paints the digits alone. */}
      <span className="digits-frame text-7xl font-bold tabular-nums" data-pattern="00:00:00">
        <span className="live-digits absolute inset-0 text-center text-foreground">{time}</span>
      </span>
      <span className="text-sm text-muted-foreground">Horário do sistema</span>
    </div>
  );
}

// A typed count: the whole number the text starts with; a text that starts with none is ignored.
function readWhole(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

interface SpinnerProps {
  field: TimerField;
  label: string;
  value: number;
  running: boolean;
  onSet: (field: TimerField, value: number) => void;
  onIncrement: (field: TimerField) => void;
  onDecrement: (field: TimerField) => void;
  /** Whether the field holds a typed count above 0 not yet handed on (it is when left). */
  onTyping: (field: TimerField, aboveZero: boolean) => void;
}

// Memoised, as is the header: a running count-down redraws only the field whose value changed.
const TimerFieldSpinner = memo(function TimerFieldSpinner({
  field,
  label,
  value,
  running,
  onSet,
  onIncrement,
  onDecrement,
  onTyping,
}: SpinnerProps) {
  const cancel = useRef<(() => void) | null>(null);
  const stop = () => {
    cancel.current?.();
    cancel.current = null;
  };
  useEffect(() => stop, []);
  const hold = (step: (field: TimerField) => void) => () => {
    stop();
    step(field);
    cancel.current = pressAndHold(() => step(field));
  };
  const step = (direction: "Aumentar" | "Diminuir", action: (field: TimerField) => void, disabled: boolean) => (
    <Button
      size="icon"
      aria-label={`${direction} ${label}`}
      disabled={disabled}
      onPointerDown={hold(action)}
      onPointerUp={stop}
      onPointerLeave={stop}
    >
      {direction === "Aumentar" ? (
        <ChevronUp aria-hidden="true" className="size-5" />
      ) : (
        <ChevronDown aria-hidden="true" className="size-5" />
      )}
    </Button>
  );
  return (
    <div className="flex flex-col items-center gap-2">
      {step("Aumentar", onIncrement, running)}
      <NumberField
        min={0}
        aria-label={label}
        value={value}
        readOnly={running}
        disabled={running}
        read={readWhole}
        commit="leave"
        onValue={(n) => onSet(field, n)}
        onInput={(e) => onTyping(field, (readWhole(e.currentTarget.value) ?? 0) > 0)}
        onBlur={() => onTyping(field, false)}
        className="live-field w-24 rounded-xl border border-border bg-card p-2 text-center text-4xl font-bold tabular-nums text-foreground"
      />
      <span className="text-xs text-muted-foreground">{label}</span>
      {step("Diminuir", onDecrement, running || value === 0)}
    </div>
  );
});

const ClockHeader = memo(function ClockHeader() {
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const options =
    monitors.length > 0
      ? monitors.map((m) => ({ value: m.name, label: m.label }))
      : [{ value: "", label: "Nenhum monitor" }];
  return (
    <header className="flex items-start justify-between gap-6">
      <div>
        <h1 className="flex items-center gap-2 text-2xl font-bold text-foreground">
          <Clock aria-hidden="true" className="size-6" />
          Relógio / Timer
        </h1>
        <p className="mt-1 text-sm text-muted-foreground">
          Projete a hora atual ou um timer configurável na tela de projeção.
        </p>
      </div>
      <div className="flex w-64 items-center gap-2">
        <Monitor aria-hidden="true" className="size-5 shrink-0 text-muted-foreground" />
        <SelectBox value={selectedMonitor} onChange={setSelectedMonitor} options={options} aria-label="Monitor" />
      </div>
    </header>
  );
});

// Reads its own field, so a running count-down re-renders this spinner alone, not the tab.
function TimerFieldSlot(props: Omit<SpinnerProps, "value">) {
  const value = useTimerField(props.field);
  return <TimerFieldSpinner {...props} value={value} />;
}

const timerFields: [TimerField, string][] = [
  ["hours", "Horas"],
  ["minutes", "Minutos"],
  ["seconds", "Segundos"],
];

function TimerFields({ clock: c, onTyping }: { clock: ClockTab; onTyping: SpinnerProps["onTyping"] }) {
  return (
    <div className="flex flex-col items-center gap-4">
      <div className="flex items-center gap-4">
        {timerFields.map(([field, label], i) => (
          <div key={field} className="flex items-center gap-4">
            {i > 0 && <span className="text-4xl font-bold text-muted-foreground">:</span>}
            <TimerFieldSlot
              field={field}
              label={label}
              running={c.isRunning}
              onSet={c.setField}
              onIncrement={c.increment}
              onDecrement={c.decrement}
              onTyping={onTyping}
            />
          </div>
        ))}
      </div>
      {c.isFinished && <p className="animate-pulse text-lg font-bold text-destructive">Timer finalizado!</p>}
    </div>
  );
}

const playIcon = <Play aria-hidden="true" className="size-4" />;
const stopIcon = <Square aria-hidden="true" className="size-4" />;

/** The buttons under the clock or the count-down; `zero`: nothing to count down from. */
function ClockControls({ clock: c, zero }: { clock: ClockTab; zero: boolean }) {
  const running = c.isRunning;
  if (c.mode === "clock") {
    return c.isProjectingClock ? (
      <Button size="lg" variant="destructive" icon={stopIcon} onClick={c.stopProjection}>
        Parar Projeção
      </Button>
    ) : (
      // The controller logs and reports a failed send.
      <Button size="lg" variant="primary" icon={playIcon} onClick={() => void c.startClockProjection()}>
        Projetar
      </Button>
    );
  }
  return (
    <>
      {!running && !c.isFinished && (
        // The controller logs and reports a failed send.
        <Button size="lg" variant="primary" icon={playIcon} disabled={zero} onClick={() => void c.start()}>
          Projetar
        </Button>
      )}
      {running && !c.isPaused && (
        <Button size="lg" icon={<Pause aria-hidden="true" className="size-4" />} onClick={c.pause}>
          Pausar
        </Button>
      )}
      {running && c.isPaused && (
        <Button size="lg" icon={playIcon} onClick={c.resume}>
          Retomar
        </Button>
      )}
      {(running || c.isFinished) && (
        <>
          <Button size="lg" variant="destructive" icon={stopIcon} onClick={c.stopProjection}>
            Parar
          </Button>
          {/* The controller logs and reports a failed send. */}
          <Button size="lg" icon={<RotateCcw aria-hidden="true" className="size-4" />} onClick={() => void c.reset()}>
            Resetar
          </Button>
        </>
      )}
    </>
  );
}

/** The clock tab: the time of day or a count-down, projected every second. */
export function ClockView() {
  const c = useClock();
  // A count typed in a field counts for "Projetar" before it is handed on: pressing the button
  // leaves the field, which hands the count on before the click starts the count-down.
  const [typing, setTyping] = useState<ReadonlySet<TimerField>>(() => new Set());
  const onTyping = useCallback((field: TimerField, aboveZero: boolean) => {
    setTyping((previous) => {
      if (previous.has(field) === aboveZero) return previous;
      const next = new Set(previous);
      if (aboveZero) next.add(field);
      else next.delete(field);
      return next;
    });
  }, []);
  const zero = c.isZeroTimer && typing.size === 0;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-8 overflow-y-auto p-8">
      <ClockHeader />
      <ClockModeTabs mode={c.mode} onChange={c.setMode} />
      <div className="flex flex-1 flex-col items-center justify-center gap-8">
        {c.mode === "clock" ? <LiveClock /> : <TimerFields clock={c} onTyping={onTyping} />}
        <div className="flex gap-3">
          <ClockControls clock={c} zero={zero} />
        </div>
      </div>
    </div>
  );
}
