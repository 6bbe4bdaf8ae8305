import { describe, expect, it } from "vitest";
import { song } from "@/test/songs";
import { buildListItems, isNewSong } from "./SongList";

const now = Date.parse("2026-03-10T12:00:00Z");
const hoursAgo = (h: number) => new Date(now - h * 3_600_000).toISOString();

describe("isNewSong", () => {
  it.each([
    [hoursAgo(47), true],
    [hoursAgo(49), false],
    [hoursAgo(48), false],
    ["2026-03-10T11:00:00+00:00", true],
    ["ontem", false],
    [null, false],
  ])("added %j is new: %j", (addedAt, fresh) => {
    expect(isNewSong(song(1, "A", { addedAt }), now)).toBe(fresh);
  });
});

describe("buildListItems", () => {
  const fresh = [song(1, "A", { addedAt: hoursAgo(1) }), song(2, "B", { addedAt: hoursAgo(2) })];
  const old = [song(3, "C"), song(4, "D", { addedAt: hoursAgo(72) })];

  it("puts the new songs first under their header, numbered on through the others, loader last", () => {
    const items = buildListItems([old[0], fresh[0], old[1], fresh[1]], true, true, now);
    expect(
      items.map((i) => (i.kind === "song" ? `${i.song.title}${i.position}${i.isNew ? "*" : ""}` : i.kind)),
    ).toEqual(["header", "A0*", "B1*", "divider", "C2", "D3", "loader"]);
    expect(items[0]).toEqual({ kind: "header", count: 2 });
  });

  it.each([
    ["not grouped", [...fresh, ...old], false, false, ["A0", "B1", "C2", "D3"]],
    ["all new", fresh, true, true, ["header", "A0*", "B1*", "divider", "loader"]],
    ["nothing new", old, true, false, ["C0", "D1"]],
  ])("%s", (_case, songs, grouped, more, shape) => {
    const items = buildListItems(songs, grouped, more, now);
    expect(
      items.map((i) => (i.kind === "song" ? `${i.song.title}${i.position}${i.isNew ? "*" : ""}` : i.kind)),
    ).toEqual(shape);
  });
});
