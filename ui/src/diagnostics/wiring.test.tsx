import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage } from "@/test/page";

vi.mock("@/projection/projectionWindowManager", () => ({
  prewarmProjectionWindow: vi.fn(async () => {}),
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
  resetProjectionMonitor: () => {},
  knowsProjectionWindow: () => false,
  forgetProjectionWindow: () => {},
  resetProjectionWindow: async () => (await import("@/shell")).call("reset_projection_window"),
}));

beforeEach(() => {
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(true);
});

describe("the main window's diagnostics dialogs", () => {
  it("offers a pending crash report once booted, above the rest of the page", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("check_crash_report", () => ({
      report_id: "a1b2c3d4-0000-4000-8000-000000000001",
      error_message: "Falha ao iniciar",
      error_details: "Falha ao iniciar",
      action_log: [],
      os_info: "linux x86_64",
      timestamp: "2025-03-01T12:00:10+00:00",
      app_version: "0.3.2",
      phase: "bootstrap",
    }));
    const { container } = render(<AppTree />);
    const dialog = await screen.findByRole("dialog", { name: "Fechamento inesperado detectado" });
    expect(screen.getByRole("button", { name: "Louvor" })).toBeInTheDocument();
    const root = container.querySelector(".h-screen")!;
    expect(root.lastElementChild).toContainElement(dialog);
  });

  it("opens the support dialog from the rail and gives the focus back when it closes", async () => {
    const { shell, AppTree, stores } = await freshPage();
    shell.mockCommand("init_database", () => ({
      collections: [],
      settings: { feedback_user_name: "Ana" },
      lastSyncAt: null,
      autoSyncEnabled: false,
    }));
    const user = userEvent.setup();
    render(<AppTree />);
    const support = await screen.findByRole("button", { name: "Suporte" });
    await waitFor(() => expect(stores.ui.getState().isInitialized).toBe(true));

    // The update timer probes the network too once its delay has passed (a busy machine gets
    // there during this test): the dialog's own probe is the one after the click.
    const before = shell.callsOf("check_connectivity").length;
    await user.click(support);
    expect(screen.getByRole("dialog", { name: "Suporte e Feedback" })).toBeInTheDocument();
    expect(screen.getByLabelText("Nome")).toHaveValue("Ana");
    expect(screen.getByLabelText("Nome")).toHaveFocus();
    await waitFor(() => expect(shell.callsOf("check_connectivity").length).toBeGreaterThan(before));

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(support).toHaveFocus();
  });
});
