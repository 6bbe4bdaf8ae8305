import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { calls, callsOf, invoke, mockCommand } from "@/test/shell-mock";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { FeedbackDialog } from "./FeedbackDialog";
import { probeConnectivity } from "./probeConnectivity";
import { useFeedback } from "./useFeedback";

const title = "Suporte e Feedback";
const offlineText = "Sem conexão com a internet";
const thanks = "Feedback enviado com sucesso!";

function Page() {
  const { open, ...dialog } = useFeedback();
  return (
    <>
      <button onClick={open}>Suporte</button>
      <FeedbackDialog {...dialog} />
    </>
  );
}

const initialAppearance = useAppearanceStore.getState();
beforeEach(() => {
  useAppearanceStore.setState({ ...initialAppearance, feedbackUserName: "Ana" }, true);
});

const dialog = () => screen.queryByRole("dialog", { name: title });
const nameField = () => screen.getByLabelText("Nome");
const messageField = () => screen.getByLabelText("Feedback ou suporte");
const sendButton = () => screen.getByRole("button", { name: /^Envi/ });

function fire(event: "online" | "offline") {
  act(() => {
    window.dispatchEvent(new Event(event));
  });
}

async function openDialog(user: ReturnType<typeof userEvent.setup>) {
  const probes = callsOf("check_connectivity").length;
  await user.click(screen.getByRole("button", { name: "Suporte" }));
  await waitFor(() => expect(callsOf("check_connectivity")).toHaveLength(probes + 1));
  await act(async () => {});
}

async function fillIn(user: ReturnType<typeof userEvent.setup>, name: string, message: string) {
  await user.clear(nameField());
  await user.type(nameField(), name);
  await user.type(messageField(), message);
}

describe("probeConnectivity", () => {
  it.each<[string, () => unknown, boolean]>([
    ["true", () => true, true],
    ["false", () => false, false],
    ["something else", () => "sim", false],
    [
      "a failure",
      () => {
        throw "Command check_connectivity not found";
      },
      false,
    ],
  ])("answers %s as %s", async (_, answer, expected) => {
    mockCommand("check_connectivity", answer);
    await expect(probeConnectivity()).resolves.toBe(expected);
  });
});

describe("opening the support dialog", () => {
  it("fills in the remembered name with an empty message and shows the form when online", async () => {
    const user = userEvent.setup();
    render(<Page />);
    expect(dialog()).not.toBeInTheDocument();
    await openDialog(user);

    expect(dialog()).toBeInTheDocument();
    expect(screen.getByText("Envie sua mensagem para nossa equipe")).toBeInTheDocument();
    expect(nameField()).toHaveValue("Ana");
    expect(nameField()).toHaveFocus();
    expect(messageField()).toHaveValue("");
    expect(messageField()).toHaveAttribute("rows", "4");
    expect(sendButton()).toBeDisabled();

    // A name typed but never sent is replaced by the remembered one at the next opening.
    await user.clear(nameField());
    await user.type(nameField(), "Bia");
    await user.type(messageField(), "rascunho");
    await user.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(dialog()).not.toBeInTheDocument();
    await openDialog(user);
    expect(nameField()).toHaveValue("Ana");
    expect(messageField()).toHaveValue("");
  });

  it.each<[string, () => unknown]>([
    ["answers false", () => false],
    [
      "fails",
      () => {
        throw "x";
      },
    ],
  ])("shows only the offline panel when the connectivity check %s", async (_, answer) => {
    mockCommand("check_connectivity", answer);
    const user = userEvent.setup();
    render(<Page />);
    await openDialog(user);

    expect(screen.getByText(offlineText)).toBeInTheDocument();
    expect(
      screen.getByText("É necessário estar conectado à internet para enviar mensagens de suporte."),
    ).toBeInTheDocument();
    expect(screen.queryByLabelText("Nome")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Fechar" }));
    expect(dialog()).not.toBeInTheDocument();
  });

  it("follows the page's connection while open, and stops listening once closed", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await openDialog(user);
    await user.type(messageField(), "Olá");

    fire("offline");
    expect(screen.getByText(offlineText)).toBeInTheDocument();
    fire("online");
    await waitFor(() => expect(callsOf("check_connectivity")).toHaveLength(2));
    expect(await screen.findByLabelText("Nome")).toBeInTheDocument();
    expect(messageField()).toHaveValue("Olá");

    await user.keyboard("{Escape}");
    expect(dialog()).not.toBeInTheDocument();
    fire("online");
    fire("offline");
    await act(async () => {});
    expect(callsOf("check_connectivity")).toHaveLength(2);
    await openDialog(user);
    expect(nameField()).toBeInTheDocument();
  });

  it("lets a later offline event win over a slow connectivity answer", async () => {
    let answer: (online: boolean) => void = () => {};
    mockCommand("check_connectivity", () => new Promise((resolve) => (answer = resolve)));
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "Suporte" }));
    await waitFor(() => expect(callsOf("check_connectivity")).toHaveLength(1));
    expect(nameField()).toBeInTheDocument();

    fire("offline");
    await act(async () => answer(true));
    expect(screen.getByText(offlineText)).toBeInTheDocument();
  });
});

describe("sending", () => {
  afterEach(() => vi.useRealTimers());

  it("stores the trimmed name first, waits for it, then sends both texts trimmed", async () => {
    let saved: (value: unknown) => void = () => {};
    mockCommand("save_setting", () => new Promise((resolve) => (saved = resolve)));
    mockCommand("send_feedback", () => null);
    const user = userEvent.setup();
    render(<Page />);
    await openDialog(user);
    await fillIn(user, "  Carlos Souza \t", "\n  O projetor piscou.  ");
    await user.click(sendButton());

    expect(callsOf("save_setting")).toEqual([{ key: "feedback_user_name", value: "Carlos Souza" }]);
    expect(callsOf("send_feedback")).toEqual([]);
    expect(screen.getByRole("button", { name: "Enviando…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeDisabled();
    expect(nameField()).toBeDisabled();
    expect(messageField()).toBeDisabled();

    await act(async () => saved(null));
    expect(await screen.findByText(thanks)).toBeInTheDocument();
    expect(callsOf("send_feedback")).toEqual([{ name: "Carlos Souza", message: "O projetor piscou." }]);
    const order = calls.map((c) => c.cmd).filter((c) => c === "save_setting" || c === "send_feedback");
    expect(order).toEqual(["save_setting", "send_feedback"]);
    // Saved once, directly: no second save through the store, no logged action.
    expect(useAppearanceStore.getState().feedbackUserName).toBe("Carlos Souza");
    expect(callsOf("save_setting")).toHaveLength(1);
    expect(callsOf("log_action")).toEqual([]);
  });

  it("thanks for 2 s, closes, and opens again with the stored name and no message", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    mockCommand("send_feedback", () => null);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Page />);
    await openDialog(user);
    await fillIn(user, " Davi ", "Obrigado!");
    await user.click(sendButton());
    expect(await screen.findByRole("status")).toHaveTextContent(thanks);
    expect(screen.getByText("Obrigado por nos ajudar a melhorar o Cantrela.")).toBeInTheDocument();

    act(() => {
      vi.advanceTimersByTime(1900);
    });
    expect(dialog()).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(dialog()).not.toBeInTheDocument();

    await openDialog(user);
    expect(nameField()).toHaveValue("Davi");
    expect(messageField()).toHaveValue("");
  });

  it("does not let the close after a success shut a dialog opened again meanwhile", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    mockCommand("send_feedback", () => null);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Page />);
    await openDialog(user);
    await fillIn(user, "Davi", "Primeira");
    await user.click(sendButton());
    await screen.findByText(thanks);

    await user.keyboard("{Escape}");
    await openDialog(user);
    await user.type(messageField(), "Segunda");
    act(() => {
      vi.advanceTimersByTime(2500);
    });
    expect(dialog()).toBeInTheDocument();
    expect(messageField()).toHaveValue("Segunda");
  });

  it.each<[string, () => void, string, boolean, string]>([
    [
      "the name cannot be stored",
      () =>
        mockCommand("save_setting", () => {
          throw "Erro ao salvar setting: database is locked";
        }),
      "Erro ao salvar setting: database is locked. Tente novamente.",
      false,
      "Ana",
    ],
    [
      "the webhook answers 500",
      () =>
        mockCommand("send_feedback", () => {
          throw "Webhook retornou status 500 Internal Server Error";
        }),
      "Webhook retornou status 500 Internal Server Error. Tente novamente.",
      true,
      "Eva",
    ],
    [
      "the bridge fails without a text",
      () =>
        mockCommand("save_setting", () => {
          // The send that follows the save fails with an Error instead of a text.
          invoke.mockImplementationOnce(async (cmd, args = {}) => {
            calls.push({ cmd, args });
            throw new Error("sem ponte");
          });
          return null;
        }),
      "Erro ao enviar feedback. Tente novamente.",
      true,
      "Eva",
    ],
  ])("shows the failure when %s and keeps the form", async (_, fail, alert, sent, storedName) => {
    fail();
    const user = userEvent.setup();
    render(<Page />);
    await openDialog(user);
    await fillIn(user, " Eva ", "Não sincroniza");
    await user.click(sendButton());

    expect(await screen.findByRole("alert")).toHaveTextContent(alert);
    expect(callsOf("send_feedback").length > 0).toBe(sent);
    expect(useAppearanceStore.getState().feedbackUserName).toBe(storedName);
    expect(screen.queryByText(thanks)).not.toBeInTheDocument();
    expect(nameField()).toBeEnabled();
    expect(messageField()).toHaveValue("Não sincroniza");
    expect(sendButton()).toBeEnabled();
  });

  it("sends nothing while the name or the message is blank", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await openDialog(user);
    await user.type(messageField(), "   \n ");
    expect(sendButton()).toBeDisabled();
    await user.clear(nameField());
    await user.type(messageField(), "texto");
    expect(sendButton()).toBeDisabled();

    const { result } = renderHook(() => useFeedback());
    for (const [name, message] of [
      ["  ", "Olá"],
      ["Ana", " \t "],
    ]) {
      act(() => {
        result.current.setName(name);
        result.current.setMessage(message);
      });
      await act(() => result.current.send());
    }
    expect(callsOf("save_setting")).toEqual([]);
    expect(callsOf("send_feedback")).toEqual([]);
  });
});
