// The whole main window, as the operator drives it: whichever part projects, every part reads the
// same answer to "who projects", and a stop from any of them ends it once for all.
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { song } from "@/test/songs";
import { freshPage } from "@/test/page";

vi.mock("@/projection/projectionWindowManager", async () =>
  (await import("@/test/window-manager")).fakeWindowManager(),
);

type Owner = "presenter" | "gallery" | "clock";

const picture = { filename: "a.png", path: "/home/u/.cantrela/images/a.png", size: 2048 };
const hymn = song(7, "Castelo Forte", { content: "um\ndois\n\ntrês\nquatro" });

/** Each part's tab, its start button and its stop button. */
const parts: Record<Owner, { tab: string; start: string; stop: string }> = {
  presenter: { tab: "Louvor", start: "Projetar (F5)", stop: "Parar (Esc)" },
  gallery: { tab: "Galeria", start: "Projetar", stop: "Parar" },
  clock: { tab: "Relógio", start: "Projetar", stop: "Parar Projeção" },
};

async function openApp() {
  const page = await freshPage();
  const { shell } = page;
  const { answerProjectionCommands, monitorInfo } = await import("@/test/window-manager");
  const projection = await import("@/projection/projectionScreen");
  // The stand-in window manager outlives a fresh page (and answers to the first page's shell):
  // it starts knowing no window, and its resets are counted here.
  const manager = await import("@/projection/projectionWindowManager");
  manager.forgetProjectionWindow();
  const resets = vi.spyOn(manager, "resetProjectionWindow");
  answerProjectionCommands();
  shell.mockCommand("get_monitors", () => [monitorInfo("DUMMY0"), monitorInfo("DUMMY1", 1920)]);
  shell.mockCommand("list_images", () => [picture]);
  shell.mockCommand("image_thumbnail", () => "/home/u/.cantrela/thumbnails/a.png");
  const user = userEvent.setup();
  render(<page.AppTree />);
  await screen.findByRole("button", { name: "Louvor" });
  await waitFor(() => expect(page.stores.ui.getState().isInitialized).toBe(true));
  await waitFor(() => expect(page.stores.ui.getState().selectedMonitor).toBe("DUMMY0"));
  page.stores.songs.setState({ selectedSong: hymn, activeSlideIndex: 0 });
  const gallery = (await import("@/library/useGalleryStore")).useGalleryStore;
  gallery.setState({ selectedImage: picture });
  // The rail is the first navigation; the settings have one of their own.
  const rail = () => within(screen.getAllByRole("navigation")[0]);
  const goTo = (tab: string) => user.click(rail().getByRole("button", { name: tab }));
  const sent = () => shell.callsOf("project_slide").length + shell.callsOf("project_image").length;

  const start = async (owner: Owner) => {
    await goTo(parts[owner].tab);
    await user.click(screen.getByRole("button", { name: parts[owner].start }));
    await waitFor(() => expect(sent()).toBe(1));
    expect(projection.projectionOwner()).toBe(owner);
  };

  /** Each part, visited in turn, offers a start and no stop; no tab change asks anything. */
  const everyPartIdle = async () => {
    for (const owner of ["presenter", "gallery", "clock"] as const) {
      await goTo(parts[owner].tab);
      expect(screen.queryByText("Parar Projeção?")).toBeNull();
      expect(await screen.findByRole("button", { name: parts[owner].start })).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: parts[owner].stop })).toBeNull();
    }
  };

  return { shell, user, projection, resets, rail, goTo, start, sent, everyPartIdle };
}

describe("who projects", () => {
  // The part that projects, and how the operator stops it: its own button, or leaving its tab
  // and confirming the stop dialog (the clock's projection among them).
  it.each([
    ["presenter", "its button", null],
    ["gallery", "its button", null],
    ["clock", "its button", null],
    ["presenter", "the tab guard", "Galeria"],
    ["gallery", "the tab guard", "Relógio"],
    ["clock", "the tab guard", "Louvor"],
  ] as const)("the %s's projection, stopped by %s, ends once for every part", async (owner, _how, leaveFor) => {
    const app = await openApp();
    await app.start(owner);
    if (leaveFor === null) {
      await app.user.click(screen.getByRole("button", { name: parts[owner].stop }));
    } else {
      await app.goTo(leaveFor);
      expect(screen.getByText("Parar Projeção?")).toBeInTheDocument();
      await app.user.click(screen.getByRole("button", { name: "Parar e Trocar" }));
      expect(app.rail().getByRole("button", { name: leaveFor })).toHaveAttribute("aria-current", "page");
    }
    expect(app.projection.projectionOwner()).toBeNull();
    expect(app.shell.callsOf("close_projection")).toHaveLength(1);
    const logged = app.shell.loggedActions().filter((a) => a.action === "set_projecting");
    expect(logged.map((a) => a.details)).toEqual(
      owner === "clock" ? [] : [{ projecting: true }, { projecting: false }],
    );
    await app.everyPartIdle();
    // Nothing of the ended projection leaves afterwards, the clock's ticker included.
    await new Promise((resolve) => setTimeout(resolve, 1200));
    expect(app.sent()).toBe(1);
  });

  it("the clock's projection survives a visit to the settings; leaving its tab asks", async () => {
    const app = await openApp();
    await app.start("clock");
    await app.goTo("Opções");
    await app.goTo("Relógio");
    expect(screen.queryByText("Parar Projeção?")).toBeNull();
    await app.goTo("Louvor");
    expect(screen.getByText("Parar Projeção?")).toBeInTheDocument();
    await app.user.click(screen.getByRole("button", { name: "Manter Projeção" }));
    expect(app.projection.projectionOwner()).toBe("clock");
    expect(screen.getByRole("button", { name: "Parar Projeção" })).toBeInTheDocument();
  });

  // The presenter's and the clock's projections follow the operator's choice of monitor.
  it.each([
    ["presenter", "Exibir em"],
    ["clock", "Monitor"],
  ] as const)("the %s's projection moves to the monitor the operator picks", async (owner, selector) => {
    const app = await openApp();
    await app.start(owner);
    expect(app.shell.callsOf("project_slide")[0].monitor).toBe("DUMMY0");
    await app.user.click(screen.getByRole("button", { name: selector }));
    await app.user.click(await screen.findByRole("option", { name: /DUMMY1/ }));
    await waitFor(() => expect(app.shell.callsOf("project_slide").at(-1)?.monitor).toBe("DUMMY1"));
    expect(app.resets).toHaveBeenCalledTimes(1);
    expect(app.projection.projectionOwner()).toBe(owner);
    expect(app.projection.projectionMonitor()).toBe("DUMMY1");
    expect(screen.getByRole("button", { name: parts[owner].stop })).toBeInTheDocument();
  });
});
