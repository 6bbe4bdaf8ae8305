import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { NumberField, readDecimal } from "./NumberField";

// An owner that keeps what it is handed, limited to 0 … 100 as the area fields are.
function Owner({ start, onValue }: { start: number; onValue: (n: number) => void }) {
  const [value, setValue] = useState(start);
  return (
    <>
      <NumberField
        aria-label="Campo"
        value={value}
        onValue={(n) => {
          onValue(n);
          setValue(Math.min(100, Math.max(0, n)));
        }}
      />
      <button type="button">Outro</button>
    </>
  );
}

function renderField(start: number) {
  const onValue = vi.fn();
  render(<Owner start={start} onValue={onValue} />);
  const field = screen.getByRole("spinbutton", { name: "Campo" }) as HTMLInputElement;
  return { field, onValue, user: userEvent.setup() };
}

describe("NumberField", () => {
  it.each([
    {
      what: "Backspace on 5, then 55",
      start: 5,
      keys: "{Backspace}55",
      typing: "55",
      handed: [5, 55],
      left: "55",
    },
    {
      what: "emptied, then left",
      start: 32,
      keys: "{Backspace}{Backspace}",
      typing: "",
      handed: [3],
      left: "3",
    },
    {
      what: "a digit added",
      start: 5,
      keys: "0",
      typing: "50",
      handed: [50],
      left: "50",
    },
    {
      what: "a value the owner limits (500)",
      start: 50,
      keys: "0",
      typing: "100",
      handed: [500],
      left: "100",
    },
  ])("$what: shows $typing while typed, $left once left", async ({ start, keys, typing, handed, left }) => {
    const { field, onValue, user } = renderField(start);
    await user.click(field);
    await user.keyboard(keys);
    expect(field.value).toBe(typing);
    expect(onValue.mock.calls.map((c) => c[0])).toEqual(handed);
    await user.click(screen.getByRole("button", { name: "Outro" }));
    expect(field.value).toBe(left);
  });

  it("ignores a text that is no number and shows the value in force once left", () => {
    const { field, onValue } = renderField(5);
    fireEvent.change(field, { target: { value: "abc" } });
    expect(onValue).not.toHaveBeenCalled();
    fireEvent.blur(field);
    expect(field.value).toBe("5");
  });

  it("keeps a text its reader does not take while it is typed, hands nothing on, and shows the value in force once left", () => {
    const onValue = vi.fn();
    const atLeast8 = (text: string) => (Number(text) >= 8 ? Number(text) : null);
    render(<NumberField aria-label="Tamanho" value={32} onValue={onValue} read={atLeast8} />);
    const field = screen.getByRole("spinbutton", { name: "Tamanho" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "4" } });
    expect(field.value).toBe("4");
    expect(onValue).not.toHaveBeenCalled();
    fireEvent.blur(field);
    expect(field.value).toBe("32");
  });

  it.each([
    ["55", 55],
    ["0.5", 0.5],
    ["-5", -5],
    ["", null],
    ["  ", null],
    ["abc", null],
  ])("reads %j as %s", (text, value) => {
    expect(readDecimal(text)).toBe(value);
  });
});
