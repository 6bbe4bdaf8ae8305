import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { restoreMeasures, stubMeasure } from "@/test/layout";
import * as manager from "@/projection/projectionWindowManager";
import { projectionOwner, stopProjection, watchProjectionScreen } from "@/projection/projectionScreen";
import { useProjectionStore } from "@/projection/useProjectionStore";
import { answerProjectionCommands } from "@/test/window-manager";
import { useUiStore } from "@/frame/useUiStore";
import { GallerySidebar } from "./GallerySidebar";
import { GalleryViewer, formatImageSize } from "./GalleryViewer";
import { ImageFromFile, prefetchThumbnails } from "./ImageFromFile";
import { useGalleryStore, type ImageInfo } from "./useGalleryStore";

const img = (filename: string, size = 2048): ImageInfo => ({
  filename,
  path: `/home/u/.cantrela/images/${filename}`,
  size,
});
const a = img("a.png");
const b = img("b.jpg", 1_048_577);
const monitors = [
  {
    name: "DUMMY0",
    label: "DUMMY0 (1280x720)",
    width: 1280,
    height: 720,
    scale_factor: 1,
    position_x: 0,
    position_y: 0,
  },
  {
    name: "DUMMY1",
    label: "DUMMY1 (1920x1080)",
    width: 1920,
    height: 1080,
    scale_factor: 1,
    position_x: 1280,
    position_y: 0,
  },
];

let consoleError: ReturnType<typeof vi.spyOn>;
let urls: number;
let unwatch = () => {};
beforeEach(() => {
  useGalleryStore.setState(useGalleryStore.getInitialState(), true);
  useProjectionStore.setState(useProjectionStore.getInitialState(), true);
  useUiStore.setState({ selectedMonitor: null });
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  urls = 0;
  URL.createObjectURL = vi.fn(() => `blob:app://localhost/${++urls}`);
  URL.revokeObjectURL = vi.fn();
  shell.mockCommand("list_images", () => [a, b]);
  shell.mockCommand("get_monitors", () => monitors);
  shell.mockCommand("image_thumbnail", (args) => String(args.path).replace("/images/", "/thumbnails/"));
  answerProjectionCommands();
  unwatch = watchProjectionScreen();
});
afterEach(async () => {
  await stopProjection(projectionOwner() ?? "gallery");
  unwatch();
  consoleError.mockRestore();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const store = () => useGalleryStore.getState();
const reported = () =>
  shell
    .sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => e.payload);

describe("sizes", () => {
  it.each([
    [1_048_577, "1.0 MB"],
    [2_621_440, "2.5 MB"],
    [1_048_576, "1024 KB"],
    [500, "0 KB"],
    [0, "0 KB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatImageSize(bytes)).toBe(text));
});

describe("useGalleryStore", () => {
  it("keeps the list when a listing fails", async () => {
    await act(() => store().loadGalleryImages());
    shell.mockCommand("list_images", () => {
      throw "Erro ao ler diretório de imagens: x";
    });
    await act(() => store().loadGalleryImages());
    expect(store().galleryImages).toEqual([a, b]);
    expect(store().galleryLoading).toBe(false);
    expect(reported()).toEqual([{ source: "store.loadGalleryImages", message: "Erro ao ler diretório de imagens: x" }]);
  });

  it("imports through the dialog: cancelled sends nothing, one path is a list of one", async () => {
    shell.mockCommand("plugin:dialog|open", () => null);
    await act(() => store().importImages());
    expect(shell.callsOf("import_images")).toEqual([]);
    expect(shell.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: true, filters: [{ name: "Imagens", extensions: ["jpg", "jpeg", "png", "webp"] }] } },
    ]);
    shell.mockCommand("plugin:dialog|open", () => "/fotos/a.png");
    shell.mockCommand("import_images", () => [a]);
    await act(() => store().importImages());
    expect(shell.callsOf("import_images")).toEqual([{ paths: ["/fotos/a.png"] }]);
    expect(store().galleryImages).toEqual([a]);
  });

  it("shows a failed import's text and the files copied before it", async () => {
    shell.mockCommand("plugin:dialog|open", () => ["/f/c.png", "/f/big.png"]);
    shell.mockCommand("import_images", () => {
      throw "Imagem muito grande: '/f/big.png'. Máximo 20MB.";
    });
    shell.mockCommand("list_images", () => [a]);
    await act(() => store().importImages());
    expect(store()).toMatchObject({
      importingImages: false,
      importError: "Imagem muito grande: '/f/big.png'. Máximo 20MB.",
      galleryImages: [a],
    });
    expect(reported()).toEqual([
      { source: "store.importImages", message: "Imagem muito grande: '/f/big.png'. Máximo 20MB." },
    ]);
    shell.mockCommand("plugin:dialog|open", () => null);
    await act(() => store().importImages());
    expect(store().importError).toBeNull();
  });

  it("deletes: clears only a matching selection, tells whether it worked", async () => {
    shell.mockCommand("delete_image", () => [b]);
    useGalleryStore.setState({ galleryImages: [a, b], selectedImage: b });
    expect(await store().deleteImage("a.png")).toBe(true);
    expect(store().selectedImage).toBe(b);
    expect(await store().deleteImage("b.jpg")).toBe(true);
    expect(store().selectedImage).toBeNull();
    shell.mockCommand("delete_image", () => {
      throw "Nome de arquivo inválido";
    });
    expect(await store().deleteImage("x")).toBe(false);
    expect(store().galleryImages).toEqual([b]);
  });

  it("projects on the monitor the manager used; a failure leaves no projection claimed", async () => {
    const ensure = vi.spyOn(manager, "ensureProjectionWindow").mockResolvedValue("DUMMY0");
    shell.mockCommand("project_image", () => null);
    await store().projectImage(a, "");
    expect(ensure.mock.calls.map(([monitor]) => monitor)).toEqual([""]);
    expect(shell.callsOf("project_image")).toEqual([
      { path: a.path, monitor: "DUMMY0", generation: expect.any(Number) },
    ]);
    expect(shell.sentEvents()).toContainEqual({ eventType: "image_projected", payload: { filename: "a.png" } });
    expect(shell.loggedActions()).toContainEqual({ action: "project_image", details: { filename: "a.png" } });
    expect(projectionOwner()).toBe("gallery");

    ensure.mockRejectedValue(new Error("Nenhum monitor encontrado"));
    await expect(store().projectImage(a, "DUMMY1")).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledWith("Erro ao projetar imagem:", expect.any(Error));
    expect(reported()).toContainEqual({ source: "store.projectImage", message: "Nenhum monitor encontrado" });
    expect(projectionOwner()).toBeNull();
    expect(shell.callsOf("project_image")).toHaveLength(1);
  });

  // The first projection of a session waits for its window; "Parar" meanwhile is final.
  it("a stop while the window is being made leaves the picture unsent", async () => {
    let made: (monitor: string) => void = () => {};
    vi.spyOn(manager, "ensureProjectionWindow").mockImplementation(() => new Promise<string>((r) => (made = r)));
    const projecting = store().projectImage(a, "DUMMY1");
    const closing = stopProjection("gallery");
    made("DUMMY1");
    await Promise.all([projecting, closing]);
    expect(shell.callsOf("project_image")).toEqual([]);
    expect(shell.sentEvents().map((e) => e.eventType)).not.toContain("image_projected");
    expect(projectionOwner()).toBeNull();
  });
});

describe("ImageFromFile", () => {
  const asset = (path: string) => "asset://localhost/" + encodeURIComponent(path);

  it("shows the back end's thumbnail by its address and ignores a stale answer", async () => {
    const answers: Array<(v: string) => void> = [];
    shell.mockCommand("image_thumbnail", () => new Promise<string>((resolve) => answers.push(resolve)));
    const { rerender } = render(<ImageFromFile path="/p/one.png" alt="one" className="c" thumbnail />);
    expect(screen.getByRole("status", { name: "Carregando imagem" })).toBeInTheDocument();
    rerender(<ImageFromFile path="/p/two.png" alt="two" className="c" thumbnail />);
    await waitFor(() => expect(answers).toHaveLength(2));
    expect(shell.callsOf("image_thumbnail")).toEqual([{ path: "/p/one.png" }, { path: "/p/two.png" }]);
    await act(async () => answers[0]("/t/one.jpg"));
    expect(screen.getByRole("status", { name: "Carregando imagem" })).toBeInTheDocument();
    await act(async () => answers[1]("/t/two.jpg"));
    const image = screen.getByRole("img", { name: "two" });
    expect(image).toHaveAttribute("src", asset("/t/two.jpg"));
    expect(image).toHaveAttribute("loading", "eager");
    expect(image).toHaveClass("c");

    // Taken out of the page, the element lets go of its picture, and reports nothing for it.
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    rerender(<ImageFromFile path="/p/three.png" alt="three" className="c" thumbnail />);
    expect(image).not.toHaveAttribute("src");
    fireEvent.error(image);
    expect(consoleError).not.toHaveBeenCalled();
    consoleError.mockRestore();
  });

  it("a thumbnail asked for ahead is not asked again when its cell mounts; a failure ahead is the cell's to report", async () => {
    const answers = new Map<string, { resolve: (v: string) => void; reject: (e: unknown) => void }>();
    shell.mockCommand(
      "image_thumbnail",
      (args) => new Promise<string>((resolve, reject) => answers.set(String(args.path), { resolve, reject })),
    );
    prefetchThumbnails(["/p/adiante.png", "/p/falha-adiante.png", "/p/adiante.png"]);
    expect(shell.callsOf("image_thumbnail")).toEqual([{ path: "/p/adiante.png" }, { path: "/p/falha-adiante.png" }]);

    render(<ImageFromFile path="/p/adiante.png" alt="adiante" thumbnail />);
    expect(shell.callsOf("image_thumbnail")).toHaveLength(2);
    await act(async () => answers.get("/p/adiante.png")!.resolve("/t/adiante.jpg"));
    expect(screen.getByRole("img", { name: "adiante" })).toHaveAttribute("src", asset("/t/adiante.jpg"));

    await act(async () => answers.get("/p/falha-adiante.png")!.reject("Erro ao criar miniatura"));
    expect(consoleError).not.toHaveBeenCalled();
    expect(reported()).toEqual([]);
    render(<ImageFromFile path="/p/falha-adiante.png" alt="falha" thumbnail />);
    await waitFor(() => expect(shell.callsOf("image_thumbnail")).toHaveLength(3));
    await act(async () => answers.get("/p/falha-adiante.png")!.reject("Erro ao criar miniatura"));
    expect(screen.getByRole("img", { name: "Erro ao carregar falha" })).toBeInTheDocument();
    expect(reported()).toEqual([{ source: "gallery.loadImage", message: "Erro ao criar miniatura" }]);
  });

  it("streams a whole picture from its address, without reading its bytes, the placeholder shown until it has loaded", () => {
    const { container, rerender } = render(<ImageFromFile path="/p/inteira.png" alt="inteira" className="c" />);
    // Hidden while it loads: no role to find it by.
    const image = container.querySelector("img")!;
    expect(image).toHaveAttribute("alt", "inteira");
    expect(image).toHaveAttribute("src", asset("/p/inteira.png"));
    expect(image).not.toBeVisible();
    expect(screen.getByRole("status", { name: "Carregando imagem" })).toHaveClass("c");
    fireEvent.load(image);
    expect(screen.queryByRole("status", { name: "Carregando imagem" })).toBeNull();
    expect(screen.getByRole("img", { name: "inteira" })).toBe(image);
    expect(image).toBeVisible();
    expect(image).toHaveClass("c");

    // Another picture waits for its own load.
    rerender(<ImageFromFile path="/p/outra.png" alt="outra" className="c" />);
    expect(screen.getByRole("status", { name: "Carregando imagem" })).toBeInTheDocument();
    fireEvent.load(container.querySelector("img")!);
    expect(screen.getByRole("img", { name: "outra" })).toHaveAttribute("src", asset("/p/outra.png"));
    expect(shell.callsOf("image_thumbnail")).toEqual([]);
    expect(shell.callsOf("plugin:fs|read_file")).toEqual([]);
  });

  it("shows the broken picture and reports a refused thumbnail or a picture that does not load", async () => {
    shell.mockCommand("image_thumbnail", () => {
      throw "Imagem fora da pasta de dados: /p/x.png";
    });
    const { unmount } = render(<ImageFromFile path="/p/x.png" alt="x.png" thumbnail />);
    expect(await screen.findByRole("img", { name: "Erro ao carregar x.png" })).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith("Erro ao carregar imagem:", "Imagem fora da pasta de dados: /p/x.png");
    unmount();

    const { container } = render(<ImageFromFile path="/p/y.png" alt="y.png" />);
    fireEvent.error(container.querySelector("img")!);
    expect(screen.queryByRole("status", { name: "Carregando imagem" })).toBeNull();
    expect(screen.getByRole("img", { name: "Erro ao carregar y.png" })).toBeInTheDocument();
    expect(reported()).toEqual([
      { source: "gallery.loadImage", message: "Imagem fora da pasta de dados: /p/x.png" },
      { source: "gallery.loadImage", message: "Não foi possível ler a imagem: /p/y.png" },
    ]);
  });
});

describe("GallerySidebar", () => {
  // The grid draws the rows in view: give the scroll area a size.
  beforeEach(() => {
    stubMeasure("clientHeight", () => 600);
    stubMeasure("clientWidth", () => 320);
    stubMeasure("offsetHeight", () => 150);
  });
  afterEach(() => restoreMeasures());

  it("lists the thumbnails in order and selects on click", async () => {
    render(<GallerySidebar />);
    const thumbs = await screen.findAllByRole("button", { name: /^Selecionar / });
    expect(thumbs.map((t) => t.getAttribute("aria-label"))).toEqual(["Selecionar a.png", "Selecionar b.jpg"]);
    fireEvent.click(thumbs[1]);
    expect(store().selectedImage).toBe(b);
    expect(screen.getByRole("button", { name: "Selecionar b.jpg" })).toHaveAttribute("aria-pressed", "true");
    expect(shell.callsOf("project_image")).toEqual([]);
  });

  it("keeps only the rows near the view in the page, and asks thumbnails for them and the next few", async () => {
    const many = Array.from({ length: 300 }, (_, i) => img(`foto-${String(i).padStart(3, "0")}.jpg`));
    shell.mockCommand("list_images", () => many);
    render(<GallerySidebar />);
    const thumbs = await screen.findAllByRole("button", { name: /^Selecionar / });
    expect(thumbs[0]).toHaveAttribute("aria-label", "Selecionar foto-000.jpg");
    expect(thumbs.length).toBeGreaterThanOrEqual(8);
    expect(thumbs.length).toBeLessThan(40);
    // The pictures drawn, then those about to scroll in (two screens' worth), each asked once.
    const asked = many.slice(0, thumbs.length + 16).map((i) => i.path);
    await waitFor(() => expect(shell.callsOf("image_thumbnail").length).toBe(asked.length));
    expect(
      shell
        .callsOf("image_thumbnail")
        .map((a) => (a as { path: string }).path)
        .sort(),
    ).toEqual(asked.sort());
  });

  it("offers the import when empty, and shows a failed import under the button", async () => {
    shell.mockCommand("list_images", () => []);
    render(<GallerySidebar />);
    expect(await screen.findByText("Nenhuma imagem importada")).toBeInTheDocument();
    expect(screen.getByText("Importe imagens para projetá-las")).toBeInTheDocument();
    shell.mockCommand("plugin:dialog|open", () => ["/f/big.png"]);
    shell.mockCommand("import_images", () => {
      throw "Imagem muito grande: '/f/big.png'. Máximo 20MB.";
    });
    fireEvent.click(screen.getByRole("button", { name: "Importar" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Imagem muito grande: '/f/big.png'. Máximo 20MB.");
    expect(screen.getByRole("button", { name: "Importar Imagens" })).toBeEnabled();
  });
});

describe("GalleryViewer", () => {
  it("projects, freezes with the picture's snapshot, stops, and follows projection-closed", async () => {
    vi.spyOn(manager, "ensureProjectionWindow").mockResolvedValue("DUMMY1");
    shell.mockCommand("project_image", () => null);
    useGalleryStore.setState({ galleryImages: [a, b], selectedImage: b });
    render(<GalleryViewer />);
    expect(screen.getByText("b.jpg | 1.0 MB")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Projetar" }));
    await waitFor(() => expect(shell.callsOf("project_image")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Excluir" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Excluir" })).toHaveAttribute(
      "title",
      "Pare a projeção antes de excluir",
    );

    fireEvent.click(screen.getByRole("button", { name: "Congelar" }));
    expect(useProjectionStore.getState().frozenContent).toEqual({ type: "image", title: "b.jpg", imagePath: b.path });
    expect(screen.getByRole("button", { name: "Congelado" })).toHaveAttribute("title", "Descongelar projeção");
    fireEvent.click(screen.getByRole("button", { name: "Congelado" }));
    expect(useProjectionStore.getState()).toMatchObject({ isFrozen: false, frozenContent: null });

    fireEvent.click(screen.getByRole("button", { name: "Parar" }));
    await waitFor(() => expect(shell.callsOf("close_projection")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Projetar" })).toBeEnabled();

    fireEvent.click(screen.getByRole("button", { name: "Projetar" }));
    await waitFor(() => expect(shell.callsOf("project_image")).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Congelar" }));
    act(() => shell.deliverEvent("projection-closed", { reason: "destroyed" }));
    expect(projectionOwner()).toBeNull();
    expect(useProjectionStore.getState().isFrozen).toBe(false);
    expect(screen.getByRole("button", { name: "Projetar" })).toBeEnabled();
  });

  it("deletes after the question, stopping a projection first, with a 2 s toast", async () => {
    shell.mockCommand("delete_image", () => [a]);
    useGalleryStore.setState({ galleryImages: [a, b], selectedImage: b });
    render(<GalleryViewer />);
    fireEvent.click(screen.getByRole("button", { name: "Excluir" }));
    expect(screen.getByRole("dialog", { name: "Excluir Imagem" })).toBeInTheDocument();
    expect(screen.getByText("Esta ação não pode ser desfeita")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancelar" })).toHaveFocus());
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("delete_image")).toEqual([]);

    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.click(screen.getByRole("button", { name: "Excluir" }));
    const dialog = screen.getByRole("dialog");
    await act(async () => {
      fireEvent.click(dialog.querySelectorAll("button")[1]);
    });
    expect(shell.callsOf("delete_image")).toEqual([{ filename: "b.jpg" }]);
    expect(screen.getByText("Selecione uma imagem para visualizar")).toBeInTheDocument();
    expect(screen.getByText("Imagem excluída com sucesso")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(screen.queryByText("Imagem excluída com sucesso")).toBeNull();
  });

  it("a failed deletion closes the question without the toast", async () => {
    shell.mockCommand("delete_image", () => {
      throw "Erro ao excluir imagem 'b.jpg': x";
    });
    useGalleryStore.setState({ galleryImages: [a, b], selectedImage: b });
    render(<GalleryViewer />);
    fireEvent.click(screen.getByRole("button", { name: "Excluir" }));
    await act(async () => {
      fireEvent.click(screen.getByRole("dialog").querySelectorAll("button")[1]);
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store().selectedImage).toBeNull();
    expect(screen.queryByText("Imagem excluída com sucesso")).toBeNull();
  });

  it("lists the monitors, or a placeholder while none is known", async () => {
    shell.mockCommand("get_monitors", () => []);
    render(<GalleryViewer />);
    expect(screen.getByRole("group", { name: "Exibir em" })).toHaveTextContent("Carregando...");
  });
});
