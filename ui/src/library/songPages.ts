import type { ArgsOf } from "@/shell/commands";

/** The `limit` of every song search of the interface. */
export const songPageSize = 100;

/** The arguments of `search_songs` for one page of a song list. */
export function songPageArgs(query: string, category: string, offset: number): ArgsOf<"search_songs"> {
  return { query, category, limit: songPageSize, offset };
}
