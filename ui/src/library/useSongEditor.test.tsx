import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { song } from "@/test/songs";
import { useSongEditor, type SongEditorState } from "./useSongEditor";
import { useSongsStore } from "./useSongsStore";
import { SongEditor } from "./SongEditor";

let editor: SongEditorState;
function Host() {
  editor = useSongEditor();
  return <SongEditor editor={editor} />;
}

beforeEach(() => {
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

async function fill(title: string, lyrics: string) {
  const user = userEvent.setup();
  const t = screen.getByLabelText("Título");
  await user.clear(t);
  if (title) await user.type(t, title);
  const l = screen.getByLabelText("Letra do Louvor");
  await user.clear(l);
  if (lyrics) await user.type(l, lyrics);
  return user;
}

describe("song editor", () => {
  it("adds with the number from the title, upper case and tidy lyrics, and keeps the collection", async () => {
    shell.mockCommand("add_song", () => 1);
    render(<Host />);
    const user = await fill("12 - Amor", "  linha um {Enter}{Enter}linha dois  ");
    await user.click(within(screen.getByRole("group", { name: "Coleção" })).getByRole("button", { name: "Avulsos" }));
    await user.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    expect(shell.callsOf("add_song")).toEqual([
      { title: "AMOR", content: "LINHA UM\n\nLINHA DOIS", collectionName: "Avulsos", number: 12 },
    ]);
    expect(await screen.findByLabelText("Título")).toHaveValue("");
    expect(editor.successMessage).toBe('"AMOR" adicionado com sucesso!');
    expect(
      within(screen.getByRole("group", { name: "Coleção" })).getByRole("button", { name: "Avulsos" }),
    ).toHaveAttribute("aria-pressed", "true");
    expect(
      shell
        .sentEvents()
        .filter((e) => e.eventType === "song_created")
        .map((e) => e.payload),
    ).toEqual([{ title: "AMOR", collection: "Avulsos" }]);
  });

  it("keeps the form and shows the failure under the buttons until the next save", async () => {
    shell.mockCommand("add_song", () => {
      throw "Erro ao acessar banco: disco cheio";
    });
    render(<Host />);
    const user = await fill("Amor", "letra");
    await user.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Erro ao acessar banco: disco cheio");
    expect(screen.getByLabelText("Título")).toHaveValue("Amor");
    expect(editor.showSuccessToast).toBe(false);
    shell.mockCommand("add_song", () => 1);
    await user.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("edits a song keeping its number, and saves a Coletânea song to its own collection", async () => {
    shell.mockCommand("update_song", () => null);
    render(<Host />);
    act(() =>
      editor.selectSongForEditing(song(7, "Rude Cruz", { number: 30, collection: "Coletânea", themeName: "Cruz" })),
    );
    expect(screen.getByRole("heading", { name: "Editar Louvor", level: 1 })).toBeInTheDocument();
    expect(screen.getByText("Editando: Rude Cruz")).toBeInTheDocument();
    expect(screen.getByText("Cruz")).toBeInTheDocument();
    expect(screen.queryByRole("group", { name: "Coleção" })).not.toBeInTheDocument();
    const user = await fill("Rude Cruz Nova", "letra");
    await user.click(screen.getByRole("button", { name: "Salvar Alterações" }));
    expect(shell.callsOf("update_song")).toEqual([
      { id: 7, newTitle: "RUDE CRUZ NOVA", content: "LETRA", collectionName: "Coletânea", number: 30 },
    ]);
    expect(await screen.findByText("Editando: RUDE CRUZ NOVA")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.getByRole("heading", { name: "Adicionar Louvor" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "Coleção" })).toBeInTheDocument();
  });

  it("opens the duplicate dialog state with the upper-cased title", async () => {
    shell.mockCommand("add_song", () => {
      throw "Já existe um louvor com o título 'AMOR' nesta coleção";
    });
    render(<Host />);
    const user = await fill("amor", "letra");
    await user.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    await vi.waitFor(() => expect(editor.showDuplicateModal).toBe(true));
    expect(editor.duplicateTitle).toBe("AMOR");
    expect(screen.getByLabelText("Título")).toHaveValue("amor");
  });

  it("cannot save blank fields", async () => {
    render(<Host />);
    await fill("   ", "letra");
    expect(screen.getByRole("button", { name: "Adicionar Louvor" })).toBeDisabled();
  });
});
