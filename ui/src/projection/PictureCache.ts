// The pictures the projection page has read from disk, held as object URLs so that a picture
// shown again needs no new read: at most a few, the oldest dropped (and revoked) first.
const pictureCacheSize = 20;

/** Path → object URL of the pictures read from disk, oldest dropped (and revoked) first. */
export class PictureCache {
  private readonly urls = new Map<string, string>();

  get(path: string): string | undefined {
    return this.urls.get(path);
  }

  put(path: string, url: string): void {
    const previous = this.urls.get(path);
    if (previous !== undefined) {
      // Two reads of the same path raced; keep the newer one.
      this.urls.delete(path);
      if (previous !== url) URL.revokeObjectURL(previous);
    }
    while (this.urls.size >= pictureCacheSize) {
      const [oldestPath, oldestUrl] = this.urls.entries().next().value as [string, string];
      this.urls.delete(oldestPath);
      URL.revokeObjectURL(oldestUrl);
    }
    this.urls.set(path, url);
  }

  clear(): void {
    for (const url of this.urls.values()) URL.revokeObjectURL(url);
    this.urls.clear();
  }
}
