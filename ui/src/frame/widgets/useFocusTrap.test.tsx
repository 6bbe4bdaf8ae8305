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

  it("closes on a click on its presentation backdrop but not on a click inside the dialog", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Page onCloseSpy={onClose}>{threeButtons}</Page>);
    await user.click(screen.getByRole("button", { name: "abrir" }));
    await user.click(screen.getByText("Linha"));
    expect(onClose).not.toHaveBeenCalled();
    const backdrop = screen.getByRole("dialog").parentElement!;
    expect(backdrop).toHaveAttribute("role", "presentation");
    await user.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});

describe("stacked dialogs", () => {
  function Stack({ onLower, onUpper }: { onLower: () => void; onUpper: () => void }) {
    const [lower, setLower] = useState(false);
    const [upper, setUpper] = useState(false);
    return (
      <>
        <button onClick={() => setLower(true)}>abrir baixo</button>
        <DialogFrame
          isOpen={lower}
          onClose={() => {
            onLower();
            setLower(false);
          }}
          title="Baixo"
          description=""
          icon={null}
          tone="primary"
        >
          <button onClick={() => setUpper(true)}>abrir cima</button>
          <button>baixo dois</button>
        </DialogFrame>
        <DialogFrame
          isOpen={upper}
          onClose={() => {
            onUpper();
            setUpper(false);
          }}
          title="Cima"
          description=""
          icon={null}
          tone="warning"
        >
          <button>cima um</button>
          <button>cima dois</button>
        </DialogFrame>
      </>
    );
  }

  it("lets one Escape close only the topmost dialog, and the next one the dialog below", async () => {
    const user = userEvent.setup();
    const onLower = vi.fn();
    const onUpper = vi.fn();
    const pageListener = vi.fn();
    const onPageKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") pageListener();
    };
    window.addEventListener("keydown", onPageKey);
    render(<Stack onLower={onLower} onUpper={onUpper} />);
    await user.click(screen.getByRole("button", { name: "abrir baixo" }));
    await user.click(screen.getByRole("button", { name: "abrir cima" }));
    expect(screen.getByRole("button", { name: "cima um" })).toHaveFocus();

    // Tab stays in the topmost dialog.
    await user.tab();
    await user.tab();
    expect(screen.getByRole("button", { name: "cima um" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(onUpper).toHaveBeenCalledTimes(1);
    expect(onLower).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog", { name: "Cima" })).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "Baixo" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "abrir cima" })).toHaveFocus();
    expect(pageListener).not.toHaveBeenCalled();

    await user.keyboard("{Escape}");
    expect(onLower).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    window.removeEventListener("keydown", onPageKey);
  });

  it("hands Escape back to the lower dialog when the upper one closes by other means", async () => {
    const user = userEvent.setup();
    const onLower = vi.fn();
    const onUpper = vi.fn();
    render(<Stack onLower={onLower} onUpper={onUpper} />);
    await user.click(screen.getByRole("button", { name: "abrir baixo" }));
    await user.click(screen.getByRole("button", { name: "abrir cima" }));
    await user.click(screen.getByRole("dialog", { name: "Cima" }).parentElement!);
    expect(onUpper).toHaveBeenCalledTimes(1);
    await user.keyboard("{Escape}");
    expect(onLower).toHaveBeenCalledTimes(1);
  });
});
