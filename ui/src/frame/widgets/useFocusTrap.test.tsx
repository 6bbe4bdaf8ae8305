import { useRef, useState, type ReactNode } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { DialogFrame } from "./DialogFrame";

function Page({
  children,
  initialFocus = false,
  onCloseSpy,
}: {
  children: (firstRef: React.RefObject<HTMLButtonElement | null>) => ReactNode;
  initialFocus?: boolean;
  onCloseSpy?: () => void;
}) {
  const [open, setOpen] = useState(false);
  const firstRef = useRef<HTMLButtonElement>(null);
  const close = () => {
    onCloseSpy?.();
    setOpen(false);
  };
  return (
    <>
      <button onClick={() => setOpen(true)}>abrir</button>
      <button>outro</button>
      <DialogFrame
        isOpen={open}
        onClose={close}
        title="Título"
        description="Linha"
        icon={null}
        tone="warning"
        initialFocusRef={initialFocus ? firstRef : undefined}
      >
        {children(firstRef)}
      </DialogFrame>
    </>
  );
}

const threeButtons = (ref: React.RefObject<HTMLButtonElement | null>) => (
  <>
    <button>um</button>
    <button ref={ref}>dois</button>
    <button>três</button>
  </>
);

describe("useFocusTrap on the dialog frame", () => {
  it("focuses the first element of a dialog opened late, wraps Tab both ways and restores focus", async () => {
    const user = userEvent.setup();
    render(<Page>{threeButtons}</Page>);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "abrir" }));
    const dialog = screen.getByRole("dialog", { name: "Título" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("button", { name: "um" })).toHaveFocus();

    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "três" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "um" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "dois" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "abrir" })).toHaveFocus();
  });

  it("starts on the named element and traps again on a second opening", async () => {
    const user = userEvent.setup();
    render(<Page initialFocus>{threeButtons}</Page>);
    await user.click(screen.getByRole("button", { name: "abrir" }));
    expect(screen.getByRole("button", { name: "dois" })).toHaveFocus();
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "abrir" }));
    expect(screen.getByRole("button", { name: "dois" })).toHaveFocus();
    await user.tab();
    await user.tab();
    expect(screen.getByRole("button", { name: "um" })).toHaveFocus();
  });

  it("skips elements under a disabled ancestor when wrapping", async () => {
    const user = userEvent.setup();
    render(
      <Page>
        {() => (
          <>
            <button>primeiro</button>
            <button>último</button>
            <fieldset disabled>
              <input aria-label="bloqueado" />
            </fieldset>
          </>
        )}
      </Page>,
    );
    await user.click(screen.getByRole("button", { name: "abrir" }));
    await user.tab();
    expect(screen.getByRole("button", { name: "último" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "primeiro" })).toHaveFocus();
  });

  it("lets Tab pass when nothing can take focus, and still closes on Escape", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <Page onCloseSpy={onClose}>
        {() => (
          <>
            <button disabled>indisponível</button>
          </>
        )}
      </Page>,
    );
    await user.click(screen.getByRole("button", { name: "abrir" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveFocus();
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    document.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(false);

    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a backdrop click but not on a click inside the dialog", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Page onCloseSpy={onClose}>{threeButtons}</Page>);
    await user.click(screen.getByRole("button", { name: "abrir" }));
    await user.click(screen.getByText("Linha"));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
