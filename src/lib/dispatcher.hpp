#pragma once
// The program's own commands: one table of names, argument decoding by key, and exactly
// one reply per accepted request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "lib/app.hpp"

namespace cantrela {

// A layout rectangle in percent of the projection surface.
struct AreaRect {
  double top = 0, left = 0, width = 0, height = 0;
};

struct Reply {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // otherwise
  static Reply success(Json v) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string e) { return Reply{false, nullptr, std::move(e)}; }
};

using ReplyFn = std::function<void(Reply)>;

// The answer of a command whose operation returns nothing: null, or the operation's error.
inline Result<Json> null_or_error(const Status& s) {
  if (!s) return Error{s.error()};
  return Json(nullptr);
}

// Keys given twice inside an argument's object in the message as it was read: (argument, key).
// The arguments hold only the last of each; a record read from such an argument is refused.
using RepeatedArgKeys = std::vector<std::pair<std::string, std::string>>;

// A bad or missing argument; decoding stops at the first one.
struct ArgError {
  std::string text;
};

// One request being decoded and run. Decoding happens before a command takes any lock.
class Call {
 public:
  Call(std::string_view name, const Json& args, App& app, const RepeatedArgKeys* repeated = nullptr)
      : name_(name), args_(args), app_(app), repeated_(repeated) {}

  const std::string& name() const { return name_; }
  App& app() { return app_; }

  std::string text(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  int64_t integer(const char* key) const;
  std::optional<int64_t> opt_integer(const char* key) const;
  uint32_t count(const char* key) const;
  std::optional<uint32_t> opt_count(const char* key) const;
  double number(const char* key) const;
  std::optional<double> opt_number(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_boolean(const char* key) const;
  std::vector<std::string> text_list(const char* key) const;
  AreaRect area(const char* key) const;
  std::optional<AreaRect> opt_area(const char* key) const;
  // A nested object, decoded in turn by a Call of its own.
  const Json& object(const char* key) const;
  const Json* opt_object(const char* key) const;

  // Stops decoding: `key` decoded but breaks a rule of the command.
  [[noreturn]] void bad(const char* key, const std::string& why) const;

  // A registered state; an ArgError naming `param` when it has not been registered.
  template <class T>
  T& state(const char* param) {
    if (T* s = app_.try_state<T>()) return *s;
    throw ArgError{"state not managed for field `" + std::string(param) + "` on command `" + name_ +
                   "`. You must call `.manage()` before using this command"};
  }
  // The database connection handle (DbState).
  DbHandle db();
  // DbState locked for the whole command; "Erro ao acessar banco: {}" when the lock is unusable.
  Result<Guarded<Db>::Guard> lock_db();

  // Takes the reply out of the handler: what the answer is given later, from any thread, is the
  // reply (the first one given), and the handler's own result is then ignored unless it is a
  // failure. An answer let go without being given replies "Erro interno: comando terminou sem
  // resposta". So a command that waits for other work holds no worker meanwhile.
  using Answer = std::function<void(Result<Json>)>;
  Answer answer_later();
  // The same for work of the command's own: `work` runs on `queue`, and what it gives (or a
  // failure inside it, as for any command) is the reply.
  void continue_on(TaskPool& queue, std::function<Result<Json>()> work);
  // Set by the dispatcher; a call made elsewhere (a plugin's) cannot hand on (a failure).
  using Deferral = std::function<Answer()>;
  void set_deferral(Deferral d) { deferral_ = std::move(d); }

 private:
  const Json* find(const char* key) const;  // nullptr when missing or null
  const Json& required(const char* key) const;

  std::string name_;
  const Json& args_;
  App& app_;
  const RepeatedArgKeys* repeated_;
  Deferral deferral_;
};

enum class Runs { Main, Task };

using Handler = Result<Json> (*)(Call&);

struct CommandDef {
  std::string_view name;
  Runs runs;
  Handler handler;
};

// The 42 commands.
const std::vector<CommandDef>& command_table();

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  // false when `name` is none of the commands (nothing is sent then; the caller rejects with
  // its not-found text). Otherwise `reply` is called exactly once: now for main commands, from a
  // worker for tasks. `repeated`: the keys the message named twice inside an argument.
  bool handle(std::string_view name, Json args, ReplyFn reply, RepeatedArgKeys repeated = {});

 private:
  App& app_;
};

// Test seam: called by Call::lock_db() while the lock is held. Tests set it to make a command
// fail while it holds the database lock.
extern std::function<void(const std::string& command)> g_db_fault_for_tests;

}  // namespace cantrela
