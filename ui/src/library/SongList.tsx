// Placeholder until the song list lands.
export function SongList() {
  return <div data-placeholder="SongList" className="min-h-0 flex-1" />;
}
