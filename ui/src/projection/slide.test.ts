import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { callsOf, mockCommand, resetShell } from "@/test/shell-mock";
import { useAppearanceStore, type AppearanceFields } from "@/frame/useAppearanceStore";
import { buildSlidePayload, lookFor, lookTable, projectSlide, type TextLook } from "./slide";
import { bibleCollection, type SlideItem } from "./slideFormatting";

// Every look field of both kinds holds a value of its own, so a field read from the wrong kind shows.
function distinctLook(projectionMode: string): AppearanceFields {
  const look = { ...useAppearanceStore.getState(), projectionMode, subtitleFontSize: 51 } as AppearanceFields;
  lookTable.forEach((row, i) => {
    for (const kind of ["song", "bible"] as const) {
      const key = row[kind];
      const value = typeof look[key] === "number" ? (kind === "song" ? 100 : 200) + i : `${kind}-${row.field}`;
      Object.assign(look, { [key]: value });
    }
  });
  return look;
}

const songItem: SlideItem = { title: "Castelo Forte", content: "UM\nDOIS", collection: "Avulsos" };
const bibleItem: SlideItem = {
  title: "Salmos 1",
  content: "[Salmos 1:1]\n1. Bem-aventurado",
  collection: bibleCollection,
};

const song = {
  titleColor: "song-titleColor",
  lyricsColor: "song-lyricsColor",
  titleFont: "song-titleFont",
  titleSize: 103,
  titleWeight: "song-titleWeight",
  lyricsFont: "song-lyricsFont",
  lyricsSize: 106,
  lyricsWeight: "song-lyricsWeight",
};
const bible = {
  titleColor: "bible-titleColor",
  lyricsColor: "bible-lyricsColor",
  titleFont: "bible-titleFont",
  titleSize: 203,
  titleWeight: "bible-titleWeight",
  lyricsFont: "bible-lyricsFont",
  lyricsSize: 206,
  lyricsWeight: "bible-lyricsWeight",
};

beforeEach(() => {
  resetShell();
  mockCommand("project_slide", () => null);
});

describe("the slide record", () => {
  it.each([
    ["a song", songItem, "default", "song", song],
    ["a Bible slide", bibleItem, "default", "bible", bible],
    ["a song in subtitle mode", songItem, "subtitle", "song", { ...song, lyricsSize: 51 }],
    ["a Bible slide in subtitle mode", bibleItem, "subtitle", "bible", bible],
  ] as const)("%s sends its kind's look", async (_, item, mode, kind, fields) => {
    const look = distinctLook(mode);
    expect(lookFor(kind, look)).toEqual(kind === "song" ? song : bible);
    const slide = buildSlidePayload(item, ["UM", "DOIS"], 0, look);
    await projectSlide("DUMMY1", slide!);
    const [args] = callsOf("project_slide");
    expect(args).toEqual({
      monitor: "DUMMY1",
      title: kind === "bible" ? "Salmos 1:1" : "Castelo Forte",
      content: "UM",
      background: kind === "bible" ? look.bibleBackground : look.songBackground,
      itemType: kind,
      ...fields,
      projectionMode: mode,
      titleArea: look.titleArea,
      contentArea: look.contentArea,
      lyricsArea: look.lyricsArea,
      bibleTitleArea: look.bibleTitleArea,
      bibleContentArea: look.bibleContentArea,
      songBackground: look.songBackground,
      songBodyBackground: look.songBodyBackground,
      bibleBackground: look.bibleBackground,
    });
    // The order the back end decodes in: the look fields in the table's order.
    expect(Object.keys(args).slice(5, 13)).toEqual(lookTable.map((row) => row.field));
  });

  it("no slide past either end of the item", () => {
    const look = distinctLook("default");
    expect(buildSlidePayload(songItem, ["UM"], 1, look)).toBeNull();
    expect(buildSlidePayload(songItem, ["UM"], -1, look)).toBeNull();
    expect(buildSlidePayload(null, ["UM"], 0, look)).toBeNull();
  });

  describe("a field added to the table", () => {
    const added = {
      field: "shadowColor" as keyof TextLook,
      song: "songTitleColor",
      bible: "bibleTitleColor",
      clock: "clockColor",
    } as const;
    beforeEach(() => {
      lookTable.push(added);
    });
    afterEach(() => {
      lookTable.splice(lookTable.indexOf(added), 1);
    });

    it("reaches the payload of either kind, read from that kind's setting", async () => {
      const look = distinctLook("default");
      await projectSlide("DUMMY1", buildSlidePayload(songItem, ["UM"], 0, look)!);
      await projectSlide("DUMMY1", buildSlidePayload(bibleItem, ["UM"], 0, look)!);
      expect(callsOf("project_slide").map((args) => args.shadowColor)).toEqual([
        look.songTitleColor,
        look.bibleTitleColor,
      ]);
    });
  });
});
