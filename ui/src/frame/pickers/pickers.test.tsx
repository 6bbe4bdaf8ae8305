import { useState } from "react";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ColorPicker, colorSwatches } from "./ColorPicker";
import { FontSelect } from "./FontSelect";
import { fontFamilies, fontWeights } from "../fontMapping";

const familyOptions = fontFamilies.map((f) => ({ value: f, label: f }));

describe("font choices", () => {
  it("lists the families and weights in their order", () => {
    expect(fontFamilies).toEqual([
      "Inter",
      "Montserrat",
      "Roboto",
      "Oswald",
      "Open Sans",
      "Lato",
      "Serif",
      "Sans-Serif",
    ]);
    expect(fontWeights).toEqual(["normal", "medium", "semibold", "bold", "black"]);
  });
});

describe("ColorPicker", () => {
  it.each([
    ["#ffd700", "#FFD700"],
    ["#FFD700", "#FFD700"],
    ["#123456", null],
  ])("with %s marks %s as the selected swatch", (value, pressed) => {
    render(<ColorPicker value={value} onChange={() => {}} />);
    const marked = colorSwatches.filter(
      (c) => screen.getByRole("button", { name: `Selecionar cor ${c}` }).getAttribute("aria-pressed") === "true",
    );
    expect(marked).toEqual(pressed === null ? [] : [pressed]);
  });

  it("reports a swatch in capitals and the native field's text unchanged", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<ColorPicker id="cor" value="#ffd700" onChange={onChange} trailing={<span>#FFD700</span>} />);
    await user.click(screen.getByRole("button", { name: "Selecionar cor #FFD700" }));
    expect(onChange).toHaveBeenLastCalledWith("#FFD700");
    const native = screen.getByLabelText("Escolher cor personalizada");
    expect(native).toHaveAttribute("id", "cor");
    expect(native).toHaveValue("#ffd700");
    // A native colour field reports lower-case hex.
    const { fireEvent } = await import("@testing-library/react");
    fireEvent.input(native, { target: { value: "#a1b2c3" } });
    expect(onChange).toHaveBeenLastCalledWith("#a1b2c3");
    expect(screen.getAllByRole("button")).toHaveLength(12);
    expect(screen.getByRole("button", { name: "Selecionar cor #9CA3AF" })).toHaveAttribute("title", "#9CA3AF");
  });
});

function Harness({ initial, onChange }: { initial: string; onChange?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <FontSelect
      id="fonte"
      value={value}
      onChange={(v) => {
        onChange?.(v);
        setValue(v);
      }}
      options={familyOptions}
      searchPlaceholder="Buscar fonte..."
    />
  );
}

const listed = () => screen.queryAllByRole("option").map((o) => o.textContent);

describe("FontSelect", () => {
  it.each([
    ["ro", ["Roboto"]],
    ["SANS", ["Open Sans", "Sans-Serif"]],
    ["n s", ["Open Sans"]],
    [" ", ["Open Sans"]],
    ["xyz", []],
    ["", [...fontFamilies]],
  ])("searching %j lists %j", async (query, expected) => {
    const user = userEvent.setup();
    render(<Harness initial="Inter" />);
    await user.click(screen.getByRole("button", { name: /Inter/ }));
    const search = await screen.findByPlaceholderText("Buscar fonte...");
    if (query) await user.type(search, query);
    await waitFor(() => expect(listed()).toEqual(expected));
    if (expected.length === 0) expect(screen.getByText("Nenhum resultado")).toHaveAttribute("aria-live", "polite");
  });

  it("chooses a row, closes, and lists every family at the next opening", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Harness initial="Inter" onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: /Inter/ }));
    await user.type(await screen.findByPlaceholderText("Buscar fonte..."), "ser");
    await user.click(screen.getByRole("option", { name: "Serif" }));
    expect(onChange).toHaveBeenCalledWith("Serif");
    expect(screen.queryByRole("option")).not.toBeInTheDocument();
    expect(document.getElementById("fonte")).toHaveTextContent("Serif");
    await user.click(document.getElementById("fonte")!);
    await screen.findByPlaceholderText("Buscar fonte...");
    expect(screen.getByPlaceholderText("Buscar fonte...")).toHaveValue("");
    await waitFor(() => expect(listed()).toEqual([...fontFamilies]));
  });

  it("moves the highlight with the arrows and chooses with Enter", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Harness initial="Inter" onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: /Inter/ }));
    await screen.findByPlaceholderText("Buscar fonte...");
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}{ArrowDown}{Enter}");
    expect(onChange).toHaveBeenCalledWith("Roboto");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("closes on Escape without choosing and without passing the key on", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const pageKey = vi.fn();
    document.addEventListener("keydown", pageKey);
    render(<Harness initial="Inter" onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: /Inter/ }));
    await user.type(await screen.findByPlaceholderText("Buscar fonte..."), "lat");
    await user.keyboard("{Escape}");
    document.removeEventListener("keydown", pageKey);
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
    expect(pageKey.mock.calls.filter(([e]) => (e as KeyboardEvent).key === "Escape")).toEqual([]);
    expect(document.getElementById("fonte")).toHaveFocus();
  });

  it("leaves the trigger empty for a stored family that is not offered", () => {
    render(<Harness initial="Comic Sans" />);
    const trigger = document.getElementById("fonte")!;
    expect(within(trigger).queryByText(/./)).toBeNull();
  });
});
