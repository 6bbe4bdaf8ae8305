CREATE TABLE collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    type TEXT,
    lang TEXT
);
CREATE TABLE sqlite_sequence(name,seq);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS "songs" (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    api_id TEXT,
    number INTEGER,
    title TEXT NOT NULL COLLATE NOCASE,
    content TEXT NOT NULL,
    collection_id INTEGER NOT NULL REFERENCES collections(id),
    theme_name TEXT DEFAULT '-',
    override INTEGER DEFAULT 0,
    added_at TEXT, audio_url TEXT, subtitle TEXT,
    UNIQUE(title, collection_id)
);
CREATE UNIQUE INDEX idx_songs_api_id ON "songs"(api_id) WHERE api_id IS NOT NULL;
CREATE VIRTUAL TABLE songs_fts USING fts5(
    title,
    content,
    content=songs,
    content_rowid=id,
    tokenize='unicode61 remove_diacritics 2'
)
/* songs_fts(title,content) */;
CREATE TABLE IF NOT EXISTS 'songs_fts_data'(id INTEGER PRIMARY KEY, block BLOB);
CREATE TABLE IF NOT EXISTS 'songs_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS 'songs_fts_docsize'(id INTEGER PRIMARY KEY, sz BLOB);
CREATE TABLE IF NOT EXISTS 'songs_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID;
CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
END;
CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
CREATE TABLE telemetry_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id TEXT UNIQUE NOT NULL,
    event_type TEXT NOT NULL,
    payload TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    sent INTEGER DEFAULT 0
);
CREATE INDEX idx_telemetry_unsent ON telemetry_events(sent) WHERE sent = 0;
CREATE INDEX idx_songs_collection_id ON songs(collection_id);
CREATE INDEX idx_telemetry_sent_created ON telemetry_events(sent, created_at);
