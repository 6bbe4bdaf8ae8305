import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Backgrounds, type DrawnPicture } from "./Backgrounds";

// jsdom reads no picture: each element's decoding is settled by the test, one element at a time.
let decodings: Map<HTMLImageElement, { resolve: () => void; reject: () => void }>;

beforeEach(() => {
  decodings = new Map();
  HTMLImageElement.prototype.decode = function (this: HTMLImageElement) {
    return new Promise<void>((resolve, reject) => decodings.set(this, { resolve, reject }));
  };
});
afterEach(() => {
  delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
});

const elementsOf = (address: string) =>
  [...document.querySelectorAll("img")].filter((img) => img.getAttribute("src") === address);
const visible = () =>
  [...document.querySelectorAll("img")]
    .filter((img) => img.style.visibility === "visible")
    .map((img) => img.getAttribute("src"));

/** The element of `address` has loaded, and its decoding ends as `ends` says. */
async function decoded(address: string, ends: "resolve" | "reject" = "resolve") {
  const [element] = elementsOf(address);
  await act(async () => {
    fireEvent.load(element!);
  });
  await act(async () => decodings.get(element!)![ends]());
}

describe("Backgrounds", () => {
  function renderBackgrounds() {
    const told: Array<DrawnPicture | null> = [];
    const onDrawn = (drawn: DrawnPicture | null) => told.push(drawn);
    const view = render(<Backgrounds address="a.png" held={2} testId="fundo" onDrawn={onDrawn} />);
    const show = (address: string) =>
      view.rerender(<Backgrounds address={address} held={2} testId="fundo" onDrawn={onDrawn} />);
    return { told, show };
  }

  // Three pictures in turn with two held: the first is let go, and comes back.
  it("a picture that comes back is drawn by a new element, and the one on screen stays until it has decoded", async () => {
    const { told, show } = renderBackgrounds();
    await decoded("a.png");
    show("b.png");
    await decoded("b.png");
    const leaving = elementsOf("a.png")[0]!;
    show("c.png");
    await decoded("c.png");
    expect(elementsOf("a.png")).toEqual([]);

    show("a.png");
    const [back] = elementsOf("a.png");
    expect(back).not.toBe(leaving);
    // Not decoded yet: the picture on screen stays under it, never black in between.
    expect(visible()).toEqual(["c.png", "a.png"]);
    expect(told.at(-1)).toEqual({ address: "a.png", state: "loading" });

    // The element let go finishes decoding late: it says nothing of the new one.
    await act(async () => {
      fireEvent.load(back!);
    });
    expect(visible()).toEqual(["c.png", "a.png"]);
    await act(async () => decodings.get(back!)!.resolve());
    expect(visible()).toEqual(["a.png"]);
    expect(told.at(-1)).toEqual({ address: "a.png", state: "loaded" });
  });

  it("a picture still held comes back at once; one that fails takes the screen from the last", async () => {
    const { told, show } = renderBackgrounds();
    await decoded("a.png");
    show("b.png");
    await decoded("b.png", "reject");
    expect(visible()).toEqual(["b.png"]);
    expect(told.at(-1)).toEqual({ address: "b.png", state: "failed" });
    show("a.png");
    expect(visible()).toEqual(["a.png"]);
    expect(told.at(-1)).toEqual({ address: "a.png", state: "loaded" });
  });

  it("says nothing holds once it is gone", async () => {
    const told: Array<DrawnPicture | null> = [];
    const view = render(<Backgrounds address="a.png" testId="fundo" onDrawn={(d) => told.push(d)} />);
    await decoded("a.png");
    expect(told.at(-1)).toEqual({ address: "a.png", state: "loaded" });
    view.unmount();
    expect(told.at(-1)).toBeNull();
  });
});
