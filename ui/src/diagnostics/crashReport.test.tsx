import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { callsOf, invoke, mockCommand } from "@/test/shell-mock";
import { CrashReportDialog } from "./CrashReportDialog";
import { useCrashReport, type CrashData } from "./useCrashReport";

const title = "Fechamento inesperado detectado";

const report: CrashData = {
  report_id: "3f0c9a52-7d1e-4b8a-9c61-2e5f4a7b8c90",
  error_message: "índice fora do intervalo",
  error_details: "índice fora do intervalo at src/lib/presenter.cpp:88:13",
  action_log: [
    { action: "navigate_tab", details: '{"tab":"bible"}', timestamp: "2025-03-01T12:00:00+00:00" },
    { action: "sync_songs", details: "", timestamp: "2025-03-01T12:00:05.120+00:00" },
    { action: "songs_load_more", details: "{}", timestamp: "2025-03-01T12:00:09+00:00" },
  ],
  os_info: "linux x86_64",
  timestamp: "2025-03-01T12:00:10+00:00",
  app_version: "0.3.2",
  phase: "zarn-panic",
};

function Page() {
  const crash = useCrashReport();
  return (
    <>
      <button>fora</button>
      <CrashReportDialog
        crashData={crash.crashData}
        isOpen={crash.isOpen}
        isSending={crash.isSending}
        error={crash.error}
        onSend={crash.send}
        onDismiss={crash.dismiss}
      />
    </>
  );
}

function setOnline(online: boolean) {
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
}

function goOnline() {
  setOnline(true);
  act(() => {
    window.dispatchEvent(new Event("online"));
  });
}

/** Renders the page and waits until the pending-report check has been answered. */
async function renderPage() {
  render(<Page />);
  await waitFor(() => expect(callsOf("check_crash_report")).toHaveLength(1));
  await act(async () => {});
}

async function openWithReport(data: CrashData = report) {
  mockCommand("check_crash_report", () => data);
  setOnline(true);
  await renderPage();
  return screen.getByRole("dialog", { name: title });
}

describe("offering a pending crash report", () => {
  const failingCheck = () => {
    throw "Erro ao ler crash report: permissão negada";
  };

  it.each<[string, () => unknown, boolean, boolean, boolean]>([
    ["a report while online", () => report, true, true, true],
    ["a report while offline", () => report, false, false, true],
    ["no report", () => null, true, false, false],
    ["no report while offline", () => null, false, false, false],
    ["a failing check", failingCheck, true, false, false],
  ])("with %s", async (_, answer, onlineAtStart, shownAtStart, shownAfterOnline) => {
    mockCommand("check_crash_report", answer);
    setOnline(onlineAtStart);
    await renderPage();
    expect(screen.queryByRole("dialog", { name: title }) !== null).toBe(shownAtStart);

    goOnline();
    expect(screen.queryByRole("dialog", { name: title }) !== null).toBe(shownAfterOnline);
    expect(callsOf("check_crash_report")).toHaveLength(1);
  });
});

describe("sending", () => {
  it("closes for good once the report went out", async () => {
    mockCommand("send_crash_report", () => null);
    const user = userEvent.setup();
    await openWithReport();
    await user.click(screen.getByRole("button", { name: "Enviar relatório" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(callsOf("send_crash_report")).toEqual([{}]);
    expect(callsOf("dismiss_crash_report")).toEqual([]);

    goOnline();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each<[string, () => void, string]>([
    [
      "the command's own error text",
      () =>
        mockCommand("send_crash_report", () => {
          throw "Webhook retornou status 500 Internal Server Error";
        }),
      "Erro ao enviar o relatório. Tente novamente.",
    ],
    [
      "a broken bridge",
      () =>
        invoke.mockImplementationOnce(async () => {
          throw new Error("Ponte nativa caiu");
        }),
      "Ponte nativa caiu. Tente novamente.",
    ],
  ])("keeps the dialog open after a failure with %s, and sends again", async (_, fail, alert) => {
    const user = userEvent.setup();
    await openWithReport();

    let reject: (reason: unknown) => void = () => {};
    mockCommand("send_crash_report", () => new Promise((_, r) => (reject = r)));
    const failed = callsOf("send_crash_report").length;
    await user.click(screen.getByRole("button", { name: "Enviar relatório" }));
    // While sending both buttons wait, and the send button says so.
    expect(screen.getByRole("button", { name: "Enviando…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Descartar" })).toBeDisabled();
    await act(async () => reject("Webhook retornou status 502 Bad Gateway"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Erro ao enviar o relatório. Tente novamente.");
    expect(callsOf("send_crash_report")).toHaveLength(failed + 1);

    fail();
    await user.click(screen.getByRole("button", { name: "Enviar relatório" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(alert);
    expect(screen.getByRole("dialog", { name: title })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Enviar relatório" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Descartar" })).toBeEnabled();

    mockCommand("send_crash_report", () => null);
    await user.click(screen.getByRole("button", { name: "Enviar relatório" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });
});

describe("discarding", () => {
  const ways: Array<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]> = [
    ["the Descartar button", (user) => user.click(screen.getByRole("button", { name: "Descartar" }))],
    ["Escape", (user) => user.keyboard("{Escape}")],
    ["a click beside the dialog", (user) => user.click(screen.getByRole("dialog").parentElement!)],
  ];

  it.each(ways)("deletes the report and closes through %s", async (_, discard) => {
    const user = userEvent.setup();
    await openWithReport();
    await discard(user);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(callsOf("dismiss_crash_report")).toEqual([{}]);
    expect(callsOf("send_crash_report")).toEqual([]);
    goOnline();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("closes even when the report file could not be removed", async () => {
    mockCommand("dismiss_crash_report", () => {
      throw "Erro ao remover crash report: permissão negada";
    });
    const user = userEvent.setup();
    await openWithReport();
    await user.click(screen.getByRole("button", { name: "Descartar" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(callsOf("dismiss_crash_report")).toHaveLength(1);
  });
});

describe("the data that would be sent", () => {
  const dateTime = /^\d{2}\/\d{2}\/\d{4},? \d{2}:\d{2}:\d{2}$/;

  it("stays folded until asked, then lists the report and its actions oldest first", async () => {
    const user = userEvent.setup();
    const dialog = await openWithReport();
    const summary = within(dialog).getByText("Ver dados que serão enviados");
    const id = within(dialog).getByText(report.report_id);
    expect(id).not.toBeVisible();

    await user.click(summary);
    expect(id).toBeVisible();
    expect(id.parentElement).toHaveTextContent(`ID: ${report.report_id}`);
    expect(within(dialog).getByText(/^Erro:/).parentElement).toHaveTextContent("Erro: índice fora do intervalo");
    expect(within(dialog).getByText(/^Detalhes:/).parentElement).toHaveTextContent(`Detalhes: ${report.error_details}`);
    expect(within(dialog).getByText(/^SO:/).parentElement).toHaveTextContent("SO: linux x86_64");

    expect(within(dialog).getByText("Últimas ações:")).toBeVisible();
    const rows = within(dialog).getAllByRole("listitem");
    expect(rows.map((row) => row.children.length)).toEqual([3, 2, 2]);
    expect(rows.map((row) => row.children[1].textContent)).toEqual(["navigate_tab", "sync_songs", "songs_load_more"]);
    expect(rows[0].children[2]).toHaveTextContent('{"tab":"bible"}');
    for (const row of rows) expect(row.children[0].textContent).toMatch(dateTime);

    // The header shows the report's time for the pt-BR locale, not the raw text.
    expect(within(dialog).getByText(dateTime, { selector: "p" })).toBeInTheDocument();
    expect(within(dialog).queryByText(report.timestamp)).not.toBeInTheDocument();
  });

  it("leaves out empty parts and shows an unreadable time as it came", async () => {
    const dialog = await openWithReport({
      ...report,
      error_details: "",
      os_info: "",
      action_log: [],
      timestamp: "ontem à noite",
    });
    expect(within(dialog).getByText("ontem à noite")).toBeInTheDocument();
    expect(within(dialog).getByText(/^Erro:/)).toBeInTheDocument();
    expect(within(dialog).queryByText(/^Detalhes:/)).not.toBeInTheDocument();
    expect(within(dialog).queryByText(/^SO:/)).not.toBeInTheDocument();
    expect(within(dialog).queryByText("Últimas ações:")).not.toBeInTheDocument();
  });
});

describe("keyboard", () => {
  it("starts on the data summary, keeps it in the Tab cycle and gives the focus back", async () => {
    const user = userEvent.setup();
    mockCommand("check_crash_report", () => report);
    setOnline(false);
    await renderPage();
    screen.getByRole("button", { name: "fora" }).focus();

    goOnline();
    const summary = screen.getByText("Ver dados que serão enviados");
    expect(summary).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Descartar" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Enviar relatório" })).toHaveFocus();
    await user.tab();
    expect(summary).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Enviar relatório" })).toHaveFocus();

    mockCommand("send_crash_report", () => null);
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(screen.getByRole("button", { name: "fora" })).toHaveFocus();
  });
});
