// Names that flow through the bridge functions. Payload key order is kept in the JSON sent.

export const appVersion = { version: "0.3.2" } as const;

export const TelemetryEvent = {
  appOpened: "app_opened",
  bootStart: "boot.start",
  bootCompleted: "boot.completed",
  tabChanged: "tab_changed",
  error: "error",
  searchPerformed: "search_performed",
  playlistItemAdded: "playlist_item_added",
  setlistImported: "setlist_imported",
  syncTriggered: "sync_triggered",
  songCreated: "song_created",
  songEdited: "song_edited",
  audioPlayed: "audio_played",
  imageProjected: "image_projected",
  songProjected: "song_projected",
  bibleUsed: "bible_used",
} as const;

export type TelemetryEventType = (typeof TelemetryEvent)[keyof typeof TelemetryEvent];

interface TitleCollection {
  title: string;
  collection: string;
}

/** Payload of each event type; `undefined` for events sent without one. */
export interface TelemetryPayloads {
  app_opened: { app_version: string };
  "boot.start": { app_version: string };
  "boot.completed": { app_version: string };
  tab_changed: { tab: string };
  error: { source: string; message?: string };
  search_performed: { query: string; category: string; results: number };
  playlist_item_added: TitleCollection;
  setlist_imported: { setlistId: string; total: number; added: number; notFound: number };
  sync_triggered: undefined;
  song_created: TitleCollection;
  song_edited: TitleCollection;
  audio_played: TitleCollection;
  image_projected: { filename: string };
  song_projected: TitleCollection;
  bible_used: TitleCollection;
}

export const LoggedAction = {
  changeSetting: "change_setting",
  navigateTab: "navigate_tab",
  setProjecting: "set_projecting",
  selectSong: "select_song",
  addToPlaylist: "add_to_playlist",
  removeFromPlaylist: "remove_from_playlist",
  songsLoadMore: "songs_load_more",
  importSetlist: "import_setlist",
  syncSongs: "sync_songs",
  projectImage: "project_image",
} as const;

export type LoggedActionName = (typeof LoggedAction)[keyof typeof LoggedAction];

/** Details of each logged action; `undefined` for actions logged without details. */
export interface ActionDetails {
  change_setting: { key: string };
  navigate_tab: { tab: string };
  set_projecting: { projecting: boolean };
  select_song: TitleCollection;
  add_to_playlist: TitleCollection;
  remove_from_playlist: { title: string };
  songs_load_more: undefined;
  import_setlist: { setlistId: string };
  sync_songs: undefined;
  project_image: { filename: string };
}

export const ErrorSource = {
  storeSaveSetting: "store.saveSetting",
  storeInit: "store.init",
  bootBootstrap: "boot.bootstrap",
  bootRender: "boot.plixo",
  settingsSaveProjectionBackground: "settings.saveProjectionBackground",
  settingsSaveClockBackground: "settings.saveClockBackground",
  settingsDeleteClockBackground: "settings.deleteClockBackground",
  storeSearchSongs: "store.searchSongs",
  storeLoadMoreSongs: "store.loadMoreSongs",
  storeSearchEditorSongs: "store.searchEditorSongs",
  storeLoadMoreEditorSongs: "store.loadMoreEditorSongs",
  storeAddSong: "store.addSong",
  storeUpdateSong: "store.updateSong",
  storeImportSetlist: "store.importSetlist",
  storeSyncSongs: "store.syncSongs",
  storeLoadGalleryImages: "store.loadGalleryImages",
  storeImportImages: "store.importImages",
  storeDeleteImage: "store.deleteImage",
  storeProjectImage: "store.projectImage",
  galleryLoadImage: "gallery.loadImage",
  galleryCloseProjection: "gallery.closeProjection",
  galleryListen: "gallery.listen",
  audioPrecache: "audio.precache",
  audioPlay: "audio.play",
  audioTimeout: "audio.timeout",
  audioCacheOnPlay: "audio.cache_on_play",
  clockProject: "clock.project",
  clockCloseProjection: "clock.closeProjection",
  projection: "projection",
  projectionClose: "projection.close",
  projectionCreateWindow: "projection.createWindow",
  projectionPrewarm: "projection.prewarm",
  monitorsGet: "monitors.get",
  projectionInitialSlide: "projection.initialSlide",
  projectionKeyEmit: "projection.keyEmit",
  projectionClockBackground: "projection.clockBackground",
  projectionGalleryImage: "projection.galleryImage",
  updaterCheck: "updater.check",
  updaterInstall: "updater.install",
} as const;

export type ErrorSourceName = (typeof ErrorSource)[keyof typeof ErrorSource];
