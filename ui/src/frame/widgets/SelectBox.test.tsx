import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { SelectBox } from "./SelectBox";

const positions = [
  { value: "center", label: "Centro" },
  { value: "top", label: "Topo" },
];

describe("SelectBox", () => {
  it("shows the selected label, marks it, and reports a new choice", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <SelectBox
        id="clock-position"
        aria-label="Posição na Tela"
        value="center"
        onChange={onChange}
        options={positions}
      />,
    );
    const trigger = screen.getByRole("button", { name: "Posição na Tela" });
    expect(trigger).toHaveAttribute("id", "clock-position");
    expect(trigger).toHaveTextContent("Centro");

    await user.click(trigger);
    const selected = await screen.findByRole("option", { name: "Centro" });
    expect(selected).toHaveAttribute("aria-selected", "true");
    expect(selected.querySelector("svg")).not.toBeNull();
    expect(screen.getByRole("option", { name: "Topo" }).querySelector("svg")).toBeNull();

    await user.click(screen.getByRole("option", { name: "Topo" }));
    expect(onChange).toHaveBeenCalledExactlyOnceWith("top");
  });

  it("shows the placeholder and never reports an empty choice", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <SelectBox
        aria-label="Monitor"
        value="x"
        placeholder="Escolha"
        onChange={onChange}
        options={[{ value: "", label: "Nenhum monitor" }]}
      />,
    );
    const trigger = screen.getByRole("button", { name: "Monitor" });
    expect(trigger).toHaveTextContent("Escolha");
    await user.click(trigger);
    await user.click(await screen.findByRole("option", { name: "Nenhum monitor" }));
    expect(onChange).not.toHaveBeenCalled();
  });
});
