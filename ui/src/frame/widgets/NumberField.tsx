import { useState, type InputHTMLAttributes } from "react";

/** A typed text read as a decimal number; null when it gives none (empty, or not a number). */
export function readDecimal(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isNaN(value) ? null : value;
}

export interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange"> {
  /** The value in force, as the owner holds it. */
  value: number;
  /** Called with every typed text that reads as a number. */
  onValue: (value: number) => void;
  /**
   * How a typed text is read; null leaves the value in force alone (an empty field, or a size
   * typed only halfway, such as the 4 of 48).
   */
  read?: (text: string) => number | null;
  /**
   * When the value is handed on: at every keystroke ("type"), or once, when the field is left or
   * Enter is pressed ("leave"), for values that other fields carry into (a count-down's minutes).
   */
  commit?: "type" | "leave";
}

/**
 * A number input the operator can retype: it may stand empty while typed, every text that reads
 * as a number is handed on at once, and leaving it shows the value in force again.
 */
export function NumberField({
  value,
  onValue,
  read = readDecimal,
  commit = "type",
  onBlur,
  onKeyDown,
  ...rest
}: NumberFieldProps) {
  // The text as typed, while it is what the field should show.
  const [draft, setDraft] = useState<string | null>(null);
  const typed = draft === null ? null : read(draft);
  // A text not read as a value stays while typing; a number stays only while the owner kept it
  // as typed (a limited or carried value shows what is in force). Handed on when left, it stays
  // as typed until then.
  const shown = draft !== null && (commit === "leave" || typed === null || typed === value) ? draft : String(value);
  const handOn = () => {
    if (commit === "leave" && typed !== null) onValue(typed);
    setDraft(null);
  };
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      onChange={(e) => {
        const text = e.target.value;
        setDraft(text);
        if (commit === "leave") return;
        const next = read(text);
        if (next !== null) onValue(next);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") handOn();
        onKeyDown?.(e);
      }}
      onBlur={(e) => {
        handOn();
        onBlur?.(e);
      }}
    />
  );
}
