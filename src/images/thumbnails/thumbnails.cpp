#include "images/thumbnails/thumbnails.hpp"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/panic.hpp"
#include "base/task_pool.hpp"
#include "db/connection.hpp"
#include "images/formats.hpp"
#include "images/pictures.hpp"
#include "images/thumbnail_files.hpp"

namespace cantrela::images {
namespace {

// One thumbnail to make: the picture (canonical), the data folder it lies in, the file to write.
struct Job {
  std::string root, real, out;
};

// What making one thumbnail came to: its path, or the step that failed and why.
struct Outcome {
  std::optional<std::string> path;
  std::string step;  // "criar" or "gravar"; empty when `why` is the whole text
  std::string why;

  static Outcome at(std::string path) { return {std::move(path), {}, {}}; }
  static Outcome failed(std::string step, std::string why) { return {std::nullopt, std::move(step), std::move(why)}; }

  Result<std::string> answer(const std::string& asked) const {
    if (path) return *path;
    if (step.empty()) return err(why);
    return err("Erro ao " + step + " miniatura de '" + asked + "': " + why);
  }
};

// The decoder the tests stand in for.
std::function<Made(const std::string&)>& decoder_for_tests() {
  static std::function<Made(const std::string&)> decoder;
  return decoder;
}

Outcome produce(const Job& job) {
  // Made meanwhile, by a request answered just before this one was taken in: nothing to decode.
  if (thumbnail_made(job.out)) return Outcome::at(job.out);
  auto bytes = decoder_for_tests() ? decoder_for_tests()(job.real) : make_thumbnail(job.real);
  if (!bytes) return Outcome::failed("criar", bytes.error());
  if (auto d = thumbnails_dir(job.root, true); !d)
    return Outcome::failed("", "Erro ao criar diretório de miniaturas: " + d.error());
  if (auto s = write_file_atomically(job.out, *bytes); !s) return Outcome::failed("gravar", s.error());
  return Outcome::at(job.out);
}

// Threads of this module's own make the thumbnails, however many the grid asks for at once,
// each decode within its share of the memory, and hand the memory back to the system once they
// have had nothing to do for a moment (the allocator would otherwise keep it in each thread's
// arena). A request waits here without a thread; one for a thumbnail already being made joins
// that one.
class Makers {
 public:
  using Done = std::function<void(Result<std::string>)>;

  void request(const Job& job, std::string asked, Done done) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto& waiting = waiting_[job.out];
      first = waiting.empty();
      waiting.push_back(Waiter{std::move(asked), std::move(done)});
      ++requests_;
    }
    if (first) pool_.spawn([this, job] { finish(job.out, produce_guarded(job)); });
  }

 private:
  struct Waiter {
    std::string asked;
    Done done;
  };

  // A failure inside (a Panic, an allocation that failed …) is the answer of every request
  // waiting for it, through the guard every command has: the entry always ends.
  static Outcome produce_guarded(const Job& job) {
    auto outcome = answered<Outcome>([&]() -> Result<Outcome> { return produce(job); });
    return outcome ? *outcome : Outcome::failed("", outcome.error());
  }

  void finish(const std::string& out, const Outcome& outcome) {
    std::vector<Waiter> waiting;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = waiting_.find(out);
      waiting = std::move(it->second);
      waiting_.erase(it);
    }
    for (auto& w : waiting) w.done(outcome.answer(w.asked));
  }

  // A maker found nothing more to do. Trimmed at once, the memory went back between two screens
  // of a grid being scrolled, and each next decode faulted it in again (some 2 ms a thumbnail):
  // it goes back once no request has come for a moment.
  void went_idle() {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!waiting_.empty() || trim_pending_) return;
      trim_pending_ = true;
      seen = requests_;
    }
    trimmer_.spawn([this, seen] {
      bool quiet = trimmer_.sleep_for(kTrimAfter);
      {
        std::lock_guard<std::mutex> lock(m_);
        trim_pending_ = false;
        quiet = quiet && requests_ == seen && waiting_.empty();
      }
      if (quiet) ::malloc_trim(0);
    });
  }

  static constexpr std::chrono::milliseconds kTrimAfter{1000};

  std::mutex m_;
  std::map<std::string, std::vector<Waiter>> waiting_;  // by the thumbnail's file
  uint64_t requests_ = 0;
  bool trim_pending_ = false;
  TaskPool trimmer_{1};
  // One per processor the process may use (more would only take turns on them, each holding a
  // decode's memory): a gallery opened for the first time waits on these alone.
  TaskPool pool_{std::min(usable_processors(), 8u), [this] { went_idle(); }};
};

Makers& makers() {
  static Makers* instance = new Makers();  // its threads live as long as the process
  return *instance;
}

}  // namespace

void set_thumbnail_decoder_for_tests(std::function<Made(const std::string&)> decoder) {
  decoder_for_tests() = std::move(decoder);
}

void thumbnail(const std::string& path, std::function<void(Result<std::string>)> done) {
  // The name as it was sent, before the system reads any of it: "a.jpg\0.txt" would be a.jpg.
  if (!is_valid_image(path)) return done(err("Imagem inválida: " + path));
  auto app = get_app_dir();
  if (!app) return done(Error{app.error()});
  auto root = canonical_path(*app);
  auto real = canonical_path(path);
  if (!root || !real || !inside_folder(*real, *root)) return done(err("Imagem fora da pasta de dados: " + path));
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_valid_image(*real)) {
    return done(err("Imagem inválida: " + path));
  }
  auto dir = thumbnails_dir(*root, false);
  if (!dir) return done(dir.error("Erro ao criar diretório de miniaturas: "));
  std::string out = *dir + "/" + thumbnail_name(*real, st);
  if (thumbnail_made(out)) return done(out);
  makers().request(Job{*root, *real, out}, path, std::move(done));
}

}  // namespace cantrela::images
