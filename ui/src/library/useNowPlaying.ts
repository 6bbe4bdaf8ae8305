export interface NowPlaying {
  /** True while a recording plays. */
  isPlaying: boolean;
}

// Stand-in until the audio player lands: nothing ever plays.
export function useNowPlaying(): NowPlaying {
  return { isPlaying: false };
}
