import type { NowPlaying } from "./useNowPlaying";

// Stand-in until the audio player lands: there is never a song to show.
export function NowPlayingBar(_props: NowPlaying) {
  return null;
}
