// Library figures on generated data (made-up Portuguese-like words, never real lyrics):
// search on 20,000 songs against a plain bm25 baseline, and the catalogue merge of 10,000
// records with the time each phase holds the database.
// CANTRELA_BENCH_QUICK=1: a tenth of each, only to see that it runs.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "db/connection.hpp"
#include "db/migrations.hpp"
#include "db/search_query.hpp"
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "sync/sync.hpp"

#include "stats.hpp"

using namespace cantrela;
using Clock = std::chrono::steady_clock;
using bench::measure;
using bench::Stats;

namespace {

// Unset, empty or exactly "0" gives the full run; other values, even "no", give the quick one. It
// has to stand above kSongs and kRecords, because constants of one file are initialized in the
// order they are written.
const bool kQuick = [] {
  const char* q = std::getenv("CANTRELA_BENCH_QUICK");
  return q && *q && std::string_view(q) != "0";
}();
const int kSongs = kQuick ? 2000 : 20000;
const int kRecords = kQuick ? 1000 : 10000;

// ---- generated text ----

class Words {
 public:
  // Builds 4,000 words of two or three onset-plus-nucleus syllables and a coda. Repeats are not
  // filtered out, so one spelling may hold several ranks. The fixed seeds used below make a run
  // repeatable with the same standard library.
  explicit Words(uint32_t seed) : rng_(seed) {
    const char* onsets[] = {"c", "l", "m", "p", "s", "t", "v", "r", "g", "b", "d", "n", "f", "br", "cr", "tr", "pr"};
    const char* nuclei[] = {"a", "e", "i", "o", "u", "ã", "é", "ó", "ai", "ei", "ou"};
    const char* codas[] = {"", "", "", "r", "s", "l", "m", "ção", "nte", "dade"};
    std::uniform_int_distribution<int> syl(2, 3);
    while (vocab_.size() < 4000) {
      std::string w;
      int n = syl(rng_);
      for (int i = 0; i < n; ++i) {
        w += onsets[rng_() % std::size(onsets)];
        w += nuclei[rng_() % std::size(nuclei)];
      }
      w += codas[rng_() % std::size(codas)];
      vocab_.push_back(w);
    }
    // Zipf-like: word i drawn with weight 1/(i+1).
    std::vector<double> weights;
    for (size_t i = 0; i < vocab_.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    // Rank 0 weighs 1, rank 1 weighs 1/2 and rank 99 weighs 1/100. The 4,000 weights add up to
    // about 8.87, so rank 0 is drawn roughly 11% of the time.
    zipf_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }

  // Picks by rank without drawing, so it does not disturb the generator. A low rank means a word
  // frequent in the generated text. The rank must be below 4,000; it is not checked.
  const std::string& word(size_t rank) const { return vocab_[rank]; }
  std::string any() { return vocab_[zipf_(rng_)]; }
  std::string stop() {
    static const char* s[] = {"de", "a", "o", "que", "e", "do", "da", "em", "um", "para", "com", "no", "na"};
    return s[rng_() % std::size(s)];
  }
  std::string title() {
    std::string t;
    // Two to five words.
    int n = 2 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) {
      if (i) t += ' ';
      // From the second word on, one in four is a stop word. The test on i comes first, so the
      // opening word is always from the vocabulary and spends no extra draw.
      std::string w = (i && rng_() % 4 == 0) ? stop() : any();
      if (i == 0) w = upper_first(w);
      t += w;
    }
    return t;
  }
  std::string lyrics() {
    std::string l;
    // 12 to 27 lines of five to nine words each.
    int lines = 12 + static_cast<int>(rng_() % 16);
    for (int i = 0; i < lines; ++i) {
      if (i && i % 4 == 0) l += '\n';
      int n = 5 + static_cast<int>(rng_() % 5);
      for (int j = 0; j < n; ++j) {
        if (j) l += ' ';
        l += rng_() % 3 == 0 ? stop() : any();
      }
      l += '\n';
    }
    return l;
  }
  std::mt19937& rng() { return rng_; }

 private:
  static std::string upper_first(std::string w) {
    // Changes one ASCII byte only. That is enough because vocabulary words begin with a plain
    // consonant, and a multi-byte UTF-8 letter would pass through unbroken.
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }
  // Shared by the constructor and the drawing methods, so adding, removing or reordering a call
  // changes all the text generated after it.
  std::mt19937 rng_;
  std::vector<std::string> vocab_;
  // Yields indexes into vocab_, so it must be rebuilt if the vocabulary changes size.
  std::discrete_distribution<size_t> zipf_;
};

// The repeated name is a weight: picked by i % 5, it takes three records in five, so 10,000
// records split 6,000, 2,000 and 2,000.
const char* kCatalogueCollections[] = {"Coletânea VKR", "Coletânea VKR", "Coletânea VKR",
                                       "Crianças, Intermediários e Adolescentes", "Avulsos do catálogo"};

// Titles and lyrics come from the generator, while the optional fields follow from the index
// alone, so their shares stay exact whatever the seed.
std::vector<api::ApiChorel> catalogue(Words& w, size_t n) {
  std::vector<api::ApiChorel> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    api::ApiChorel c;
    c.id = "cat-" + std::to_string(i);
    // One record in ten has no number: records 0, 10 and 20 go without, and record 11 gets 12.
    if (i % 10 != 0) c.number = static_cast<int64_t>(i + 1);
    c.title = w.title() + " " + std::to_string(i);  // unique within any collection
    c.lyrics = w.lyrics();
    c.collection_name = kCatalogueCollections[i % std::size(kCatalogueCollections)];
    c.theme_name = i % 3 ? "-" : "Louvor";
    if (i % 4 == 0) c.audio_url = "https://audio.invalid/" + c.id + ".mp3";
    if (i % 2 == 0) c.subtitle = std::vector<std::string>{"primeira parte", "segunda parte"};
    out.push_back(std::move(c));
  }
  return out;
}

// ---- database ----

struct TempDb {
  // Owns a fresh directory and the migrated database inside it; both go when the object leaves
  // scope, also when an exception unwinds through it.
  std::string dir;
  Db db;
  TempDb() {
    std::string base = std::filesystem::temp_directory_path().string() + "/cantrela-bench-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a NUL.
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    dir = ::mkdtemp(tmpl.data());
    auto opened = open_database_file(dir + "/chorel.db");
    if (!opened) throw std::runtime_error(opened.error());
    db = std::move(*opened);
    // Empties stdio's buffer before descriptor 1 is redirected; otherwise earlier figures still
    // waiting in it would end up in /dev/null.
    std::fflush(stdout);
    int saved = dup(1);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);  // the migration lines
    Status s = run_migrations(db);
    // Must come before the descriptor is restored, so that buffered migration lines are still
    // discarded rather than appearing among the figures.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
    // The program's connection as it is, or with a larger page cache to compare.
    if (const char* mib = std::getenv("CANTRELA_BENCH_CACHE_MIB"); s && mib)
      s = db.exec("PRAGMA cache_size = -" + std::to_string(std::atoi(mib) * 1024));
    // bare_insert_ms looks up 'CIA' by name, so that row has to exist before its inserts run.
    if (s) s = db.exec("INSERT INTO collections (name) VALUES ('Coletânea'), ('CIA'), ('Avulsos')");
    if (!s) throw std::runtime_error(s.error());
  }
  ~TempDb() {
    // Closed first, so that the files are no longer in use when the directory is deleted.
    db.close();
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(dir, ec);
  }
};

// ---- statistics ----

double median(std::vector<double> v) {
  // Sorts its own copy, so the caller's order is kept. With an even count it takes the upper
  // middle value: four values give the third. The vector must not be empty.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same FTS5 expression, ordered by bm25 alone with LIMIT 100, plus its count.
void baseline(Db& db, const std::string& expr) {
  auto count = db.prepare(
      "SELECT COUNT(*) FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid "
      "JOIN collections c ON c.id = s.collection_id WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')");
  (void)count->bind(1, expr);
  (void)count->bind(2, std::string_view("Todas"));
  (void)count->step();
  // The first indexed column weighs 25 times the second. FTS5's bm25 gives better matches lower
  // values, so ascending order puts the best first.
  auto st = db.prepare(std::string("SELECT ") + kSongColumns +
                       " FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid "
                       "JOIN collections c ON c.id = s.collection_id "
                       "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas') "
                       "ORDER BY bm25(songs_fts, 25.0, 1.0) LIMIT 100");
  (void)st->bind(1, expr);
  (void)st->bind(2, std::string_view("Todas"));
  // Rows are decoded into Song objects so that the anchor also pays for reading its results, not
  // just for finding them.
  std::vector<Song> songs;
  while (*st->step()) songs.push_back(*read_song(*st));
}

void search_figures(int runs) {
  Words w(20240601);
  TempDb t;
  // 20,000 songs as a first sync leaves them, so the library looks like a real one.
  auto records = catalogue(w, kSongs);
  // Done before any timing starts; the load itself is not part of the search figures.
  if (auto r = sync::sync_songs(t.db, records); !r) throw std::runtime_error(r.error());

  // Cuts by code points, not bytes, so an accented letter is never split into invalid UTF-8.
  auto prefix = [](const std::string& word, size_t n) { return to_utf8(to_u32(word).substr(0, n)); };
  struct Query {
    const char* label;
    std::string text;
    // True runs the query in turn with the FTS5 anchor; false times the program alone and leaves
    // the anchor columns blank.
    bool text_path;
    bool table = false;
  } queries[] = {
      {"two words", w.word(40) + " " + w.word(150), true},
      {"one-word prefix", prefix(w.word(25), 3), true},
      {"very common pfx", prefix(w.word(2), 2), true, true},  // "gu"
      {"number prefix", "1", false},
      {"listing Todas", "", false},
  };
  std::printf("Search on %d songs (%d runs each, program and anchor in turn; milliseconds; load %s)\n", kSongs, runs,
              bench::load_average().c_str());
  std::printf(
      "  anchor: raw FTS5 on the same file, the same expression ordered by bm25 alone, LIMIT 100, with its count\n");
  std::printf("  %-16s %-18s %8s %8s %8s | %8s %8s | %7s %7s\n", "query", "text", "matches", "median", "p95",
              "base med", "base p95", "ratio50", "ratio95");
  for (const auto& q : queries) {
    // Supplies the match count for the printed row and surfaces a failing query before it is
    // timed.
    auto first = db::songs::search_songs(t.db, q.text, "Todas", 100, 0);
    if (!first) throw std::runtime_error(first.error());
    auto program = [&] {
      auto r = db::songs::search_songs(t.db, q.text, "Todas", 100, 0);
      if (!r) throw std::runtime_error(r.error());
    };
    if (q.text_path) {
      // Prepared once outside the timed calls, so the anchor's time holds the SQL work and not the
      // building of the expression.
      std::string expr = db::songs::sanitize_fts_query(q.text);
      auto [s, b] = bench::measure_ab(runs, program, [&] { baseline(t.db, expr); });
      std::printf("  %-16s %-18s %8lld %8.3f %8.3f | %8.3f %8.3f | %7.2f %7.2f\n", q.label,
                  ("\"" + q.text + "\"").c_str(), static_cast<long long>(first->total_count), s.median_ms, s.p95_ms,
                  b.median_ms, b.p95_ms, s.median_ms / b.median_ms, s.p95_ms / b.p95_ms);
      // The summary table's row (bench/run.sh gathers it): the common two-letter prefix.
      if (q.table) {
        std::printf(
            "TABLE | 9 | text search p95, %d songs, \"%s\" | %.2f ms | raw FTS5 %.2f ms | %.2f× | ≤ 1.25× | %s\n",
            kSongs, q.text.c_str(), s.p95_ms, b.p95_ms, s.p95_ms / b.p95_ms, bench::load_average().c_str());
      }
    } else {
      Stats s = measure(runs, program);
      std::printf("  %-16s %-18s %8lld %8.3f %8.3f |\n", q.label, ("\"" + q.text + "\"").c_str(),
                  static_cast<long long>(first->total_count), s.median_ms, s.p95_ms);
    }
  }
  std::printf("  load after: %s\n", bench::load_average().c_str());
}

// The three vectors run in parallel, one entry per repetition, and must not be empty. Returns the
// median total in milliseconds, which the caller divides by the floor.
double print_phases(const char* label, const std::vector<sync::PhaseTimes>& runs, const std::vector<double>& setting,
                    const std::vector<sync::SyncResult>& results) {
  // Takes a pointer to a member, so one lambda serves each phase. Phase times are scaled by 1000
  // to milliseconds: 0.0123 becomes 12.3.
  auto med = [&](double sync::PhaseTimes::*field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field * 1000.0);
    return median(v);
  };
  std::vector<double> totals;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    // The setting time is already in milliseconds, so it is added after the scaling.
    totals.push_back((r.begin + r.first_match + r.links + r.main_pass + r.removals + r.commit) * 1000.0 + setting[i]);
  }
  // The counts come from the first repetition; each one merges the same records into a fresh
  // database.
  const auto& c = results.front();
  std::printf("  %s: updated %llu, added %llu, removed %llu\n", label, static_cast<unsigned long long>(c.updated),
              static_cast<unsigned long long>(c.added), static_cast<unsigned long long>(c.removed));
  std::printf(
      "    begin %.2f, first-time matching %.2f, links %.2f, main pass %.2f, removals %.2f, commit %.2f, "
      "last_sync_at %.2f ms\n",
      med(&sync::PhaseTimes::begin), med(&sync::PhaseTimes::first_match), med(&sync::PhaseTimes::links),
      med(&sync::PhaseTimes::main_pass), med(&sync::PhaseTimes::removals), med(&sync::PhaseTimes::commit),
      median(setting));
  std::printf("    lock held in total: median %.2f ms, worst %.2f ms\n", median(totals),
              *std::max_element(totals.begin(), totals.end()));
  // The median of the totals, not the sum of phase medians: phases of 1, 2, 9 and 9, 2, 1 have
  // medians adding up to 4, but their totals 10, 4, 10 have a median of 10.
  return median(totals);
}

// The floor of a first merge: the same rows inserted through the full-text triggers in one bare
// transaction, with nothing looked up or compared.
double bare_insert_ms(const std::vector<api::ApiChorel>& records) {
  // Created before the clock starts, so directory creation and migrations stay out of the floor.
  TempDb t;
  auto t0 = Clock::now();
  if (auto s = t.db.exec("BEGIN"); !s) throw std::runtime_error(s.error());
  auto st = t.db.prepare(
      "INSERT INTO songs (api_id, number, title, content, collection_id, theme_name, override, added_at, "
      "audio_url, subtitle) VALUES (?1, ?2, ?3, ?4, (SELECT id FROM collections WHERE name = 'CIA'), ?5, 0, "
      "'2026-01-01T00:00:00+00:00', ?6, NULL)");
  if (!st) throw std::runtime_error(st.error());
  for (const auto& c : records) {
    // A statement that has been run must be reset before new values can be bound to it.
    st->reset();
    (void)st->bind(1, std::string_view(c.id));
    (void)st->bind_opt(2, c.number);
    (void)st->bind(3, std::string_view(c.title));
    (void)st->bind(4, std::string_view(c.lyrics));
    (void)st->bind(5, std::string_view(c.theme_name));
    (void)st->bind_opt(6, c.audio_url);
    if (auto s = st->run(); !s) throw std::runtime_error(s.error());
  }
  if (auto s = t.db.exec("COMMIT"); !s) throw std::runtime_error(s.error());
  // Read after COMMIT, so the floor includes the cost of committing, as the merge's total does.
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void sync_figures(int reps) {
  Words w(7);
  auto records = catalogue(w, kRecords);
  std::vector<sync::PhaseTimes> empty_runs, again_runs;
  std::vector<double> empty_setting, again_setting;
  std::vector<sync::SyncResult> empty_results, again_results;
  for (int i = 0; i < reps; ++i) {
    // A new database for each repetition: pass 0 then meets no songs, and pass 1 meets exactly
    // what pass 0 stored.
    TempDb t;
    for (int pass = 0; pass < 2; ++pass) {
      sync::PhaseTimes times;
      auto r = sync::sync_songs(t.db, records, &times);
      if (!r) throw std::runtime_error(r.error());
      auto s0 = Clock::now();
      // Timed apart from the merge and later added to its total by print_phases.
      if (auto s = set_setting(t.db, "last_sync_at", now_rfc3339()); !s) throw std::runtime_error(s.error());
      double setting_ms = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
      (pass == 0 ? empty_runs : again_runs).push_back(times);
      (pass == 0 ? empty_setting : again_setting).push_back(setting_ms);
      (pass == 0 ? empty_results : again_results).push_back(*r);
    }
  }
  std::vector<double> floors;
  // The same records and as many repetitions as the merge, each in its own database, so the two
  // medians compare like with like.
  for (int i = 0; i < reps; ++i) floors.push_back(bare_insert_ms(records));
  std::printf("Catalogue merge of %d records (%d repetitions; medians)\n", kRecords, reps);
  std::printf("  floor: the same rows inserted in one bare transaction: median %.2f ms\n", median(floors));
  double first = print_phases("into an empty library", empty_runs, empty_setting, empty_results);
  // 2.00 would mean that the first merge holds the database twice as long as the bare inserts
  // take.
  std::printf("    lock hold / floor: %.2f\n", first / median(floors));
  print_phases("again, unchanged", again_runs, again_setting, again_results);
}

}  // namespace

// Arguments are the search runs and the merge repetitions. Zero skips that part, and so does text
// that is not a number, which atoi turns into 0.
int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    if (runs > 0) search_figures(runs);
    std::printf("\n");
    if (reps > 0) sync_figures(reps);
  } catch (const std::exception& e) {
    // Failures below are thrown up to here; the unwinding has already closed and deleted the
    // temporary database by the time the message is printed.
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
