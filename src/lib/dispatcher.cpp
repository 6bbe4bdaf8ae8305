/*
 * Turns a named request with JSON arguments into one reply. Dispatcher::handle looks the name up
 * in the command table and runs the handler at once or on the task pool, through run_command,
 * which gives it a Call to decode its arguments with. Decoding errors travel as ArgError and
 * become failure replies in outcome. A handler may instead take the reply away with answer_later
 * or continue_on and have it sent from another thread. All these paths share one ReplyOnce, which
 * drops second answers and supplies a failure when none was given.
 */
#include "lib/dispatcher.hpp"

#include <cmath>
#include <limits>

#include "base/panic.hpp"
#include "base/text.hpp"

namespace cantrela {

std::function<void(const std::string&)> g_db_fault_for_tests;

namespace {

// Names a JSON value for an error message: true gives boolean `true`, 5 gives integer `5`. Text
// goes through dump() so that quotes and control characters in it come out escaped.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Only the head of a long text: the error goes back to the page and into the log.
    case Json::value_t::string: return "string " + Json(clip_chars(v.get_ref<const std::string&>())).dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

// The deferral is set by run_command, so a Call built elsewhere without one ends in fatal here.
Call::Answer Call::answer_later() {
  if (!deferral_) fatal("comando `" + name_ + "` sem fila para continuar");
  return deferral_();
}

// Treats a missing key, a null and arguments that are no object alike. The opt_ readers rest on
// this: all three give an empty result, while a value of the wrong type is still refused by the
// plain reader they call next.
const Json* Call::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

void Call::bad(const char* key, const std::string& why) const {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + why};
}

// Unlike find, this tells null from missing: text() on a null reports "invalid type: null,
// expected a string", and on an absent key that it is missing.
const Json& Call::required(const char* key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    // A null reaches the kind's own check and is refused there with the kind's name.
    if (it != args_.end()) return *it;
  }
  bad(key, "command " + name_ + " missing required key " + key);
}

std::string Call::text(const char* key) const {
  const Json& v = required(key);
  if (!v.is_string()) bad(key, "invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

std::optional<std::string> Call::opt_text(const char* key) const {
  if (!find(key)) return std::nullopt;
  return text(key);
}

// The unsigned case comes first because is_number_integer() is true for unsigned values too, and
// reading one above the int64 maximum as signed would wrap to a negative number. So
// 9223372036854775808 is refused as an invalid value, and 1.0, being a float, as an invalid type.
int64_t Call::integer(const char* key) const {
  const Json& v = required(key);
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      bad(key, "invalid value: " + describe(v) + ", expected i64");
    return static_cast<int64_t>(u);
  }
  if (!v.is_number_integer()) bad(key, "invalid type: " + describe(v) + ", expected i64");
  return v.get<int64_t>();
}

std::optional<int64_t> Call::opt_integer(const char* key) const {
  if (!find(key)) return std::nullopt;
  return integer(key);
}

// Both integer kinds are range-checked before narrowing: 4294967295 passes, 4294967296 and -1 are
// invalid values, and 1.5 is an invalid type.
uint32_t Call::count(const char* key) const {
  const Json& v = required(key);
  if (!v.is_number_integer()) bad(key, "invalid type: " + describe(v) + ", expected u32");
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > std::numeric_limits<uint32_t>::max()) bad(key, "invalid value: " + describe(v) + ", expected u32");
    return static_cast<uint32_t>(u);
  }
  int64_t i = v.get<int64_t>();
  if (i < 0 || i > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    bad(key, "invalid value: " + describe(v) + ", expected u32");
  return static_cast<uint32_t>(i);
}

std::optional<uint32_t> Call::opt_count(const char* key) const {
  if (!find(key)) return std::nullopt;
  return count(key);
}

// Integers are accepted as well, so 3 reads as 3.0.
double Call::number(const char* key) const {
  const Json& v = required(key);
  if (!v.is_number()) bad(key, "invalid type: " + describe(v) + ", expected f64");
  return v.get<double>();
}

std::optional<double> Call::opt_number(const char* key) const {
  if (!find(key)) return std::nullopt;
  return number(key);
}

bool Call::boolean(const char* key) const {
  const Json& v = required(key);
  if (!v.is_boolean()) bad(key, "invalid type: " + describe(v) + ", expected a boolean");
  return v.get<bool>();
}

std::optional<bool> Call::opt_boolean(const char* key) const {
  if (!find(key)) return std::nullopt;
  return boolean(key);
}

// One item that is not a string refuses the whole list; an empty array gives an empty list.
std::vector<std::string> Call::text_list(const char* key) const {
  const Json& v = required(key);
  if (!v.is_array()) bad(key, "invalid type: " + describe(v) + ", expected a sequence");
  std::vector<std::string> out;
  for (const Json& item : v) {
    if (!item.is_string()) bad(key, "invalid type: " + describe(item) + ", expected a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Accepts either an array in the order top, left, width, height or an object with those keys. [10,
// 5, 80, 50] gives top 10, left 5, width 80, height 50. All four are required in both forms, and
// other keys of an object are ignored. The fields and names arrays must stay in the same order,
// since one index serves both.
AreaRect Call::area(const char* key) const {
  const Json& v = required(key);
  AreaRect r;
  double* fields[] = {&r.top, &r.left, &r.width, &r.height};
  static const char* names[] = {"top", "left", "width", "height"};
  if (v.is_array()) {
    if (v.size() != 4) bad(key, "invalid length " + std::to_string(v.size()) + ", expected 4 numbers");
    for (size_t i = 0; i < 4; ++i) {
      if (!v[i].is_number()) bad(key, "invalid type: " + describe(v[i]) + ", expected f64");
      *fields[i] = v[i].get<double>();
    }
    return r;
  }
  if (!v.is_object()) bad(key, "invalid type: " + describe(v) + ", expected struct AreaRect");
  // The parsed object holds just the last of two equal keys, so a repetition can be seen only in
  // this list. An entry for this argument refuses it, whichever field was repeated.
  if (repeated_) {
    for (const auto& [arg, field] : *repeated_)
      if (arg == key) bad(key, "duplicate field `" + field + "`");
  }
  for (size_t i = 0; i < 4; ++i) {
    auto it = v.find(names[i]);
    if (it == v.end()) bad(key, std::string("missing field `") + names[i] + "`");
    if (!it->is_number()) bad(key, "invalid type: " + describe(*it) + ", expected f64");
    *fields[i] = it->get<double>();
  }
  return r;
}

std::optional<AreaRect> Call::opt_area(const char* key) const {
  if (!find(key)) return std::nullopt;
  return area(key);
}

// The reference points into the request's arguments, which Call itself only refers to, so it must
// not be kept beyond them.
const Json& Call::object(const char* key) const {
  const Json& v = required(key);
  if (!v.is_object()) bad(key, "invalid type: " + describe(v) + ", expected a map");
  return v;
}

const Json* Call::opt_object(const char* key) const {
  if (!find(key)) return nullptr;
  return &object(key);
}

DbHandle Call::db() { return state<DbState>("state").db; }

// The test hook runs after the guard is taken, so an exception thrown from it unwinds with the
// database locked.
Result<Guarded<Db>::Guard> Call::lock_db() {
  DbHandle h = db();
  auto guard = h->lock();
  if (!guard) return err(db_lock_error(guard.error()));
  if (g_db_fault_for_tests) g_db_fault_for_tests(name_);
  return guard;
}

namespace {

// Sends exactly one reply: the first one wins, and a request dropped without one still gets
// an answer.
class ReplyOnce {
 public:
  explicit ReplyOnce(ReplyFn fn) : fn_(std::move(fn)) {}
  ~ReplyOnce() {
    // Runs when the last holder lets go, for instance when a deferred answer is destroyed unused.
    if (!sent_.load()) send(Reply::failure("Erro interno: comando terminou sem resposta"));
  }
  // From any thread: a command handed on to a queue may answer from there.
  void send(Reply r) {
    // Setting and testing the flag is one atomic step, so of two threads answering together just
    // one gets past here.
    if (sent_.exchange(true)) return;
    fn_(std::move(r));
  }

 private:
  ReplyFn fn_;
  std::atomic<bool> sent_{false};
};

// The reply of `body`: its value or error text, or the text of a failure raised inside it.
Reply outcome(const std::function<Result<Json>()>& body) {
  // ArgError is turned into its text inside the body given to answered, so answered sees an
  // ordinary error result and deals only with other failures.
  Result<Json> r = answered<Json>([&]() -> Result<Json> {
    try {
      return body();
    } catch (const ArgError& e) {
      return err(e.text);
    }
  });
  return r.ok() ? Reply::success(std::move(r).value()) : Reply::failure(r.error());
}

// The deferral holds a reference to the local flag and is therefore usable only while the handler
// runs. The Answer it returns holds just the shared reply, so that may outlive this call.
void run_command(const CommandDef& def, const Json& args, const RepeatedArgKeys& repeated, App& app,
                 const std::shared_ptr<ReplyOnce>& reply) {
  bool continued = false;
  Reply r = outcome([&]() -> Result<Json> {
    Call call(def.name, args, app, &repeated);
    call.set_deferral([&continued, reply]() -> Call::Answer {
      continued = true;
      return [reply](Result<Json> r) {
        reply->send(r.ok() ? Reply::success(std::move(r).value()) : Reply::failure(r.error()));
      };
    });
    return def.handler(call);
  });
  // Handed on: the queue replies (a failure after the hand-over still answers first).
  if (continued && r.ok) return;
  reply->send(std::move(r));
}

}  // namespace

// The answer is taken in the capture, on the calling thread, before the task is queued. Taken
// inside the task, it could come after run_command had returned and its flag was gone. A failure
// raised in the work still becomes the reply.
void Call::continue_on(TaskPool& queue, std::function<Result<Json>()> work) {
  queue.spawn([answer = answer_later(), work = std::move(work)] {
    Reply r = outcome(work);
    answer(r.ok ? Result<Json>(std::move(r.value)) : Result<Json>(err(r.error)));
  });
}

// An unknown name returns before the ReplyOnce exists; otherwise its destructor would send a
// failure although the caller is to reject the request itself.
bool Dispatcher::handle(std::string_view name, Json args, ReplyFn reply, RepeatedArgKeys repeated) {
  const CommandDef* def = nullptr;
  for (const auto& d : command_table()) {
    if (d.name == name) {
      def = &d;
      break;
    }
  }
  if (!def) return false;
  auto once = std::make_shared<ReplyOnce>(std::move(reply));
  if (def->runs == Runs::Main) {
    run_command(*def, args, repeated, app_, once);
    return true;
  }
  App* app = &app_;
  // The worker may start after handle has returned, so the task owns the arguments and repeated
  // keys. It also holds the App rather than this Dispatcher.
  app_.tasks().spawn([def, args = std::move(args), repeated = std::move(repeated), app, once] {
    run_command(*def, args, repeated, *app, once);
  });
  return true;
}

}  // namespace cantrela
