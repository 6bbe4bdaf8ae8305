import type { SongEditorState } from "./useSongEditor";

export interface SongEditorProps {
  editor: SongEditorState;
}

// Placeholder until the song editor lands.
export function SongEditor(_props: SongEditorProps) {
  return <div data-placeholder="SongEditor" className="min-h-0 flex-1" />;
}
