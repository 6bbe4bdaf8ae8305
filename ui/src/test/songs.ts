import type { Song } from "@/library/types";

/** A library song as the back end sends it, operator-made unless `extra` says otherwise. */
export function song(id: number, title = `Canção ${id}`, extra: Partial<Song> = {}): Song {
  return {
    id,
    title,
    content: "LETRA",
    collection: "Avulsos",
    apiId: null,
    number: null,
    themeName: "-",
    isOverride: true,
    addedAt: null,
    audioUrl: null,
    subtitle: null,
    ...extra,
  };
}
