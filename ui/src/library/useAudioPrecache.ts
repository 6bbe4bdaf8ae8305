// Stand-in until the audio cache lands: downloads nothing.
export function useAudioPrecache(): void {}
