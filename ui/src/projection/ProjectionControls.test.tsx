import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ProjectionControls, type ProjectionControlsProps } from "./ProjectionControls";

const idle = { isProjecting: false, isFrozen: false, canProject: true };
const noop = { onToggleFreeze: () => {}, onStop: () => {}, onProject: () => {} };

/** Each button drawn: its accessible name, its text, title, pressed and disabled state. */
function buttons(props: Omit<ProjectionControlsProps, keyof typeof noop>) {
  render(<ProjectionControls {...props} {...noop} />);
  return screen.getAllByRole("button").map((b) => ({
    name: b.getAttribute("aria-label") ?? b.textContent,
    text: b.textContent,
    title: b.getAttribute("title"),
    pressed: b.getAttribute("aria-pressed"),
    disabled: (b as HTMLButtonElement).disabled,
  }));
}

describe("ProjectionControls", () => {
  // The names the operator and the scenarios find the buttons by, as each part words them.
  it.each([
    [
      "presenter idle",
      { part: "presenter", ...idle },
      [{ name: "Projetar (F5)", text: "Projetar (F5)", title: null, pressed: null, disabled: false }],
    ],
    [
      "presenter projecting",
      { part: "presenter", ...idle, isProjecting: true },
      [
        {
          name: "Congelar slide atual no telão",
          text: "Congelar (F10)",
          title: null,
          pressed: "false",
          disabled: false,
        },
        { name: "Parar (Esc)", text: "Parar (Esc)", title: null, pressed: null, disabled: false },
      ],
    ],
    [
      "presenter frozen, stopped",
      { part: "presenter", ...idle, isFrozen: true },
      [
        { name: "Descongelar projeção", text: "Congelado (F10)", title: null, pressed: "true", disabled: false },
        { name: "Projetar (F5)", text: "Projetar (F5)", title: null, pressed: null, disabled: true },
      ],
    ],
    [
      "gallery with no picture",
      { part: "gallery", ...idle, canProject: false },
      [{ name: "Projetar", text: "Projetar", title: null, pressed: null, disabled: true }],
    ],
    [
      "gallery projecting",
      { part: "gallery", ...idle, isProjecting: true },
      [
        {
          name: "Congelar",
          text: "Congelar",
          title: "Congelar imagem atual no telão",
          pressed: "false",
          disabled: false,
        },
        { name: "Parar", text: "Parar", title: null, pressed: null, disabled: false },
      ],
    ],
    [
      "gallery frozen",
      { part: "gallery", ...idle, isProjecting: true, isFrozen: true },
      [
        { name: "Congelado", text: "Congelado", title: "Descongelar projeção", pressed: "true", disabled: false },
        { name: "Parar", text: "Parar", title: null, pressed: null, disabled: false },
      ],
    ],
  ] as const)("%s", (_name, props, expected) => {
    expect(buttons(props)).toEqual(expected);
  });

  it.each([
    ["presenter", "Projetar (Comando+Enter)"],
    ["gallery", "Projetar"],
  ] as const)("on a Mac the %s's start is named %s", (part, name) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    render(<ProjectionControls part={part} {...idle} {...noop} />);
    expect(screen.getByRole("button", { name })).toBeEnabled();
  });
});
