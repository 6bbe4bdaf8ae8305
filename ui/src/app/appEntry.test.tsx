import { act } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Root } from "react-dom/client";
import { appEntry } from "./appEntry";

// Each test's root is unmounted before the page is emptied: a root left behind still has work
// scheduled when the test environment is gone.
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

function staticPage() {
  document.head.innerHTML = '<link id="web-font" rel="stylesheet" media="print" href="https://fonts.example/css">';
  document.body.innerHTML = '<div id="splash-screen"><p>Carregando...</p></div><div id="root"></div>';
}

describe("appEntry", () => {
  it("commits the first drawing before the static splash goes, in the same task", () => {
    staticPage();
    window.location.hash = "#/nenhuma";
    act(() => {
      root = appEntry();
    });
    // The theme rule is part of the first commit: by the time the splash is gone it has run.
    expect(document.getElementById("splash-screen")).toBeNull();
    expect(document.documentElement).toHaveClass("dark");
  });

  it("applies the web font to the screen only once its stylesheet has loaded, through the sheet", () => {
    staticPage();
    const link = document.getElementById("web-font") as HTMLLinkElement;
    // The test document loads no stylesheet: the sheet arrives with the load, as in a page.
    let sheet: { media: { mediaText: string } } | null = null;
    Object.defineProperty(link, "sheet", { get: () => sheet });
    window.location.hash = "#/nenhuma";
    act(() => {
      root = appEntry();
    });
    sheet = { media: { mediaText: "print" } };
    link.dispatchEvent(new Event("load"));
    expect(sheet.media.mediaText).toBe("all");
    // The link's own media stays: changing it would fetch the sheet again and blank the page.
    expect(link.getAttribute("media")).toBe("print");
  });
});
