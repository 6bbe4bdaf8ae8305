/*
 * Merges a downloaded catalogue into the local songs table within one transaction, which
 * sync_songs opens and Merge::run commits. The records become column values first; then come the
 * first-time matching, the reading of links, the main pass and the removals. The links are read
 * once, after the matching, so that songs linked there are already known to the later phases.
 * Prepared statements, counters and a cache of collection ids are shared through the Merge object.
 * An error from a phase ends the run, and sync_songs then rolls back.
 */
#include "sync/sync.hpp"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "db/collections.hpp"

namespace cantrela::sync {

Json to_json(const SyncResult& r) {
  Json j = Json::object();
  j["updated"] = r.updated;
  j["added"] = r.added;
  j["removed"] = r.removed;
  return j;
}

std::string map_collection_name(const std::string& catalogue_name) {
  if (catalogue_name == "Crianças, Intermediários e Adolescentes") return "CIA";
  if (catalogue_name == "Coletânea VKR") return "Coletânea";
  return "Avulsos";
}

namespace {

std::unordered_set<std::string> word_set(std::string_view text) {
  std::unordered_set<std::string> out;
  for (const auto& w : split_words(text)) out.insert(lower(w));
  return out;
}

}  // namespace

// Word order and repeats don't count, since each text becomes a set. For the sets {a, b, c} and
// {a, b, d}, both is 2 and either is 3 + 3 - 2 = 4, which gives 0.5.
double content_similarity(std::string_view a, std::string_view b) {
  auto wa = word_set(a);
  auto wb = word_set(b);
  // Two texts without words count as equal; without this test the division below would be 0 by 0.
  if (wa.empty() && wb.empty()) return 1.0;
  if (wa.empty() || wb.empty()) return 0.0;
  size_t both = 0;
  for (const auto& w : wa) both += wb.count(w);
  size_t either = wa.size() + wb.size() - both;
  return static_cast<double>(both) / static_cast<double>(either);
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A record's column values.
struct Mapped {
  // Points into the caller's vector, which must not be resized or destroyed while a Mapped is in
  // use.
  const api::ApiChorel* rec;
  std::optional<int64_t> number;
  std::string title;
  std::string collection;
  std::optional<std::string> subtitle;
};

// Numbers below 1 become NULL, so 0 is stored as no number. A subtitle is stored as a JSON string,
// with its quotes and escapes; a missing one stays NULL.
Mapped map_record(const api::ApiChorel& r) {
  Mapped m{&r, std::nullopt, trim(r.title), map_collection_name(r.collection_name), std::nullopt};
  if (r.number && *r.number >= 1) m.number = r.number;
  if (r.subtitle) m.subtitle = Json(*r.subtitle).dump();
  return m;
}

// A song that already carries a catalogue id. With override_set, the main pass changes at most its
// theme name and the removals spare it.
struct Link {
  int64_t id;
  bool override_set;
};

// A failed step: its text, and whether it broke a uniqueness rule (the record is then skipped).
struct StepError {
  std::string text;
  bool unique = false;
};

class Merge {
 public:
  Merge(Db& db, PhaseTimes* times) : db_(db), times_(times) {}

  Result<SyncResult> run(std::vector<api::ApiChorel>& records) {
    std::vector<Mapped> mapped;
    mapped.reserve(records.size());
    for (const auto& r : records) mapped.push_back(map_record(r));

    auto t = Clock::now();
    if (auto s = first_time_matching(mapped); !s) return Error{s.error()};
    if (times_) times_->first_match = seconds_since(t);

    t = Clock::now();
    auto links = load_links();
    if (!links) return Error{links.error()};
    if (times_) times_->links = seconds_since(t);

    t = Clock::now();
    if (auto s = main_pass(mapped, *links); !s) return Error{s.error()};
    if (times_) times_->main_pass = seconds_since(t);

    t = Clock::now();
    std::unordered_set<std::string> present;
    present.reserve(records.size());
    // Holds the ids of skipped records too, so a linked song whose update was undone in the main
    // pass isn't taken for one that left the catalogue.
    for (const auto& r : records) present.insert(r.id);
    if (auto s = removals(*links, present); !s) return Error{s.error()};
    if (times_) times_->removals = seconds_since(t);

    t = Clock::now();
    if (auto s = db_.exec("COMMIT"); !s) return s.error("Erro ao commitar transação: ");
    if (times_) times_->commit = seconds_since(t);
    return result_;
  }

 private:
  // Links songs by title within the mapped collection, but only while no song at all has an
  // api_id; once one has, this returns at once.
  Status first_time_matching(const std::vector<Mapped>& records) {
    {
      auto st = db_.prepare("SELECT COUNT(*) > 0 FROM songs WHERE api_id IS NOT NULL");
      if (!st) return st.error("Erro ao verificar api_ids: ");
      auto row = st->step();
      if (!row) return row.error("Erro ao verificar api_ids: ");
      if (*row && st->int64(0) != 0) return {};
    }
    std::unordered_map<std::string, int64_t> ids;
    {
      auto st = db_.prepare("SELECT id, name FROM collections");
      if (!st) return st.error("Erro ao carregar coleções: ");
      for (bool first = true;; first = false) {
        auto row = st->step();
        if (!row) return row.error(first ? "Erro ao iterar coleções: " : "Erro ao ler coleção: ");
        if (!*row) break;
        if (st->column_type(0) != SQLITE_INTEGER) return err("Erro ao ler coleção: id não é inteiro");
        auto name = st->strict_text(1);
        if (!name) return name.error("Erro ao ler coleção: ");
        ids[*name] = st->int64(0);
      }
    }
    // NOCASE folds ASCII letters only, so accented letters must match in case. The test on api_id
    // keeps a second record with the same title from taking over a song an earlier one has just
    // linked.
    auto st = db_.prepare(
        "UPDATE songs SET api_id = ?1, number = ?2, theme_name = ?3 "
        "WHERE title = ?4 COLLATE NOCASE AND collection_id = ?5 AND api_id IS NULL");
    if (!st) return {};  // failures of this step are ignored
    for (const auto& m : records) {
      auto it = ids.find(m.collection);
      if (it == ids.end()) continue;
      Status s = st->bind_all(m.rec->id, m.number, m.rec->theme_name, m.title, it->second);
      // A failed bind or update leaves the song unlinked and the loop goes on; the main pass then
      // handles the record through its insert path.
      if (s) (void)st->run();
      st->reset();
    }
    return {};
  }

  // Keyed by api_id. The main pass doesn't add to this map, so the songs it inserts or adopts are
  // no candidates for removal in the same merge.
  Result<std::unordered_map<std::string, Link>> load_links() {
    auto st = db_.prepare("SELECT id, api_id, override FROM songs WHERE api_id IS NOT NULL");
    if (!st) return st.error("Erro ao carregar songs locais: ");
    std::unordered_map<std::string, Link> links;
    for (bool first = true;; first = false) {
      auto row = st->step();
      if (!row) return row.error(first ? "Erro ao iterar songs: " : "Erro ao ler song: ");
      if (!*row) break;
      if (st->column_type(0) != SQLITE_INTEGER) return err("Erro ao ler song: id não é inteiro");
      auto api_id = st->strict_text(1);
      if (!api_id) return api_id.error("Erro ao ler song: ");
      // An override that is NULL, not an integer or outside 32 bits counts as unset: 1 sets it,
      // 4294967296 doesn't.
      int64_t ov = st->column_type(2) == SQLITE_INTEGER ? st->int64(2) : 0;
      bool fits = ov >= INT32_MIN && ov <= INT32_MAX;
      links[*api_id] = Link{st->int64(0), fits && ov != 0};
    }
    return links;
  }

  // Prepares the statements the main pass reuses for each record, so it must run before any of
  // them is bound. In the updates IS NOT compares NULLs as values: NULL against NULL is unchanged,
  // NULL against 5 is a change. COLLATE BINARY makes a title that differs only in case count as
  // changed.
  Status prepare_all() {
    struct Want {
      Stmt* st;
      const char* sql;
      const char* error;
    } wants[] = {
        {&savepoint_, "SAVEPOINT sync_record", "Erro ao criar savepoint: "},
        {&release_, "RELEASE sync_record", "Erro ao criar savepoint: "},
        {&rollback_to_, "ROLLBACK TO sync_record", "Erro ao criar savepoint: "},
        // A linked song whose values are all unchanged is left unwritten (it still counts as
        // updated): rewriting it would only re-index its lyrics.
        {&full_update_,
         "UPDATE songs SET number = ?1, title = ?2, content = ?3, collection_id = ?4, theme_name = ?5, "
         "audio_url = ?6, subtitle = ?7 WHERE id = ?8 AND (number IS NOT ?1 OR title IS NOT ?2 COLLATE BINARY "
         "OR content IS NOT ?3 OR collection_id IS NOT ?4 OR theme_name IS NOT ?5 OR audio_url IS NOT ?6 "
         "OR subtitle IS NOT ?7)",
         "Erro ao atualizar song: "},
        {&theme_update_, "UPDATE songs SET theme_name = ?1 WHERE id = ?2 AND theme_name IS NOT ?1",
         "Erro ao atualizar theme_name: "},
        {&insert_,
         "INSERT OR IGNORE INTO songs (api_id, number, title, content, collection_id, theme_name, override, "
         "added_at, audio_url, subtitle) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9)",
         "Erro ao inserir song: "},
        {&conflict_,
         "SELECT id, content, override FROM songs "
         "WHERE title = ?1 COLLATE NOCASE AND collection_id = ?2 AND api_id IS NULL",
         "Erro ao buscar song conflitante: "},
        {&adopt_override_,
         "UPDATE songs SET api_id = ?1, theme_name = CASE WHEN ?2 != '-' THEN ?2 ELSE theme_name END "
         "WHERE id = ?3",
         "Erro ao atribuir api_id (override): "},
        {&adopt_full_,
         "UPDATE songs SET api_id = ?1, number = ?2, title = ?3, content = ?4, collection_id = ?5, "
         "theme_name = ?6, audio_url = ?7, subtitle = ?8 WHERE id = ?9",
         "Erro ao atribuir api_id: "},
    };
    for (auto& w : wants) {
      auto st = db_.prepare(w.sql);
      if (!st) return st.error(w.error);
      *w.st = std::move(*st);
    }
    return {};
  }

  // Runs a bound statement to its end and resets it; the error keeps the step's text.
  std::optional<StepError> finish(Stmt& st, Status bound, const char* text) {
    Status s = bound;
    if (s) s = st.run();
    // Read before the reset, while the connection still reports this statement's failure. Only
    // UNIQUE counts: a broken NOT NULL or foreign key gives another code and ends the whole merge.
    bool unique = !s && sqlite3_extended_errcode(db_.handle()) == SQLITE_CONSTRAINT_UNIQUE;
    st.reset();
    if (s) return std::nullopt;
    return StepError{text + s.error(), unique};
  }

  // Asks the database once per name and keeps the id. A cached id holds only while its row exists,
  // which is why main_pass empties the cache after undoing a record.
  Result<int64_t> collection_id(const std::string& name) {
    if (auto it = collections_.find(name); it != collections_.end()) return it->second;
    auto id = get_or_create_collection(db_, name);
    if (!id) return id.error("Erro ao buscar/criar coleção: ");
    collections_[name] = *id;
    return id;
  }

  // One record's statements. Its counts go to `counts` only when it succeeds.
  std::optional<StepError> apply(const Mapped& m, const std::unordered_map<std::string, Link>& links,
                                 SyncResult& counts) {
    const api::ApiChorel& r = *m.rec;
    auto cid = collection_id(m.collection);
    if (!cid) return StepError{cid.error(), false};

    // A linked song without override is refreshed in full. With one, it takes only a theme name
    // other than "-"; given "-" it is neither written nor counted.
    if (auto it = links.find(r.id); it != links.end()) {
      if (!it->second.override_set) {
        Stmt& st = full_update_;
        Status s = st.bind_all(m.number, m.title, r.lyrics, *cid, r.theme_name, r.audio_url, m.subtitle, it->second.id);
        if (auto e = finish(st, s, "Erro ao atualizar song: ")) return e;
        ++counts.updated;
      } else if (r.theme_name != "-") {
        Stmt& st = theme_update_;
        Status s = st.bind_all(r.theme_name, it->second.id);
        if (auto e = finish(st, s, "Erro ao atualizar theme_name: ")) return e;
        ++counts.updated;
      }
      return std::nullopt;
    }

    {
      Stmt& st = insert_;
      Status s =
          st.bind_all(r.id, m.number, m.title, r.lyrics, *cid, r.theme_name, now_rfc3339(), r.audio_url, m.subtitle);
      if (auto e = finish(st, s, "Erro ao inserir song: ")) return e;
      // An ignored insert changes 0 rows. The count covers the connection's latest write, so it
      // must be read before another statement writes.
      if (db_.changes() == 1) {
        ++counts.added;
        return std::nullopt;
      }
    }

    // The insert was ignored: a song of that title may stand in the collection, unlinked.
    int64_t existing_id = 0;
    bool existing_override = false;
    std::string existing_content;
    {
      Stmt& st = conflict_;
      Status s = st.bind_all(m.title, *cid);
      Result<bool> row = s ? st.step() : Result<bool>(Error{s.error()});
      if (!row) {
        st.reset();
        return StepError{"Erro ao buscar song conflitante: " + row.error(), false};
      }
      // No unlinked song has this title here, so the record is left out without an error or a
      // count.
      if (!*row) {
        st.reset();
        return std::nullopt;
      }
      auto content = st.strict_text(1);
      if (st.column_type(0) != SQLITE_INTEGER || !content) {
        std::string why = content ? "id não é inteiro" : content.error();
        st.reset();
        return StepError{"Erro ao buscar song conflitante: " + why, false};
      }
      existing_id = st.int64(0);
      existing_content = std::move(*content);
      existing_override = st.column_type(2) == SQLITE_INTEGER && st.int64(2) != 0;
      st.reset();
    }
    // The same title isn't enough to adopt a song; the words must agree too. With 9 shared words
    // out of 10 distinct ones the score is 0.9 and it is adopted; with 8 of 10 it stays unlinked
    // and the record is left out.
    if (content_similarity(existing_content, r.lyrics) < 0.9) return std::nullopt;

    // Adopting sets api_id, so the next merge finds the song through its link. A song with
    // override gains at most a theme name besides; one without takes the record's values in full.
    if (existing_override) {
      Stmt& st = adopt_override_;
      Status s = st.bind_all(r.id, r.theme_name, existing_id);
      if (auto e = finish(st, s, "Erro ao atribuir api_id (override): ")) return e;
    } else {
      Stmt& st = adopt_full_;
      Status s =
          st.bind_all(r.id, m.number, m.title, r.lyrics, *cid, r.theme_name, r.audio_url, m.subtitle, existing_id);
      if (auto e = finish(st, s, "Erro ao atribuir api_id: ")) return e;
    }
    ++counts.updated;
    return std::nullopt;
  }

  // Gives each record its own savepoint. A uniqueness failure undoes that record and the loop goes
  // on; another failure stops the merge with the savepoint still open, which the outer ROLLBACK
  // clears.
  Status main_pass(const std::vector<Mapped>& records, const std::unordered_map<std::string, Link>& links) {
    if (auto s = prepare_all(); !s) return s;
    for (const auto& m : records) {
      // One record that breaks a uniqueness rule is undone alone and skipped.
      if (auto e = finish(savepoint_, {}, "Erro ao criar savepoint: ")) return err(e->text);
      SyncResult counts;
      auto failure = apply(m, links, counts);
      if (failure && !failure->unique) return err(failure->text);
      if (failure) {
        if (auto e = finish(rollback_to_, {}, "Erro ao criar savepoint: ")) return err(e->text);
        collections_.clear();  // a collection made by the undone record is gone again
        out_line("[sync] Louvor do catálogo " + m.rec->id + " ignorado: " + failure->text);
      } else {
        result_.updated += counts.updated;
        result_.added += counts.added;
      }
      // Needed after an undone record too: ROLLBACK TO keeps the savepoint on the stack, and
      // without the release they would nest deeper.
      if (auto e = finish(release_, {}, "Erro ao criar savepoint: ")) return err(e->text);
    }
    return {};
  }

  // Deletes linked songs whose id is no longer in the catalogue. Unlinked songs aren't in links
  // and so stay. With an empty record list, every linked song without override goes.
  Status removals(const std::unordered_map<std::string, Link>& links, const std::unordered_set<std::string>& present) {
    auto st = db_.prepare("DELETE FROM songs WHERE id = ?1");
    if (!st) return st.error("Erro ao remover song: ");
    for (const auto& [api_id, link] : links) {
      if (link.override_set || present.count(api_id)) continue;
      if (auto e = finish(*st, st->bind(1, link.id), "Erro ao remover song: ")) return err(e->text);
      ++result_.removed;
    }
    return {};
  }

  Db& db_;
  PhaseTimes* times_;
  SyncResult result_;
  std::unordered_map<std::string, int64_t> collections_;
  Stmt savepoint_, release_, rollback_to_, full_update_, theme_update_, insert_, conflict_, adopt_override_,
      adopt_full_;
};

}  // namespace

Result<SyncResult> sync_songs(Db& db, std::vector<api::ApiChorel> records, PhaseTimes* times) {
  auto t = Clock::now();
  // IMMEDIATE takes the write lock here, so a competing writer makes the merge fail before any
  // work rather than midway.
  if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return s.error("Erro ao iniciar transação: ");
  if (times) times->begin = seconds_since(t);
  Result<SyncResult> r = Merge(db, times).run(records);
  // SQLite ends the transaction itself on some errors, such as a full disk; autocommit is then
  // back on and a ROLLBACK would fail. The merge's own error is returned either way.
  if (!r && !sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
  return r;
}

}  // namespace cantrela::sync
