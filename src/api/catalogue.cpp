/*
 * Fetches song and setlist records from the online catalogue and decodes its JSON into typed
 * lists, where one bad record fails the whole list. A fetch copies the address and key from the
 * service settings, sends the request through one shared client under the current stall limits,
 * sorts the outcome into an error text, or passes a successful body to a decoder. The decoder
 * checks that the body is an array and reads each element through RecordReader. Direct callers of
 * the decoders see the detailed reason, which the fetch path replaces with a fixed text.
 */
#include "api/catalogue.hpp"

#include <limits>
#include <mutex>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/services.hpp"

namespace cantrela::api {

namespace {

// Scalars are shown with their value and containers by kind alone, so nested content never swells
// the message: 7 gives "integer 7", while [1,2] gives "sequence".
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer " + v.dump();
    case Json::value_t::number_float: return "floating point " + v.dump();
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// The fields of one record, given as an object (by key) or as an array (by position).
class RecordReader {
 public:
  // Holds a reference to the record, so the parsed document must outlive the reader. The index
  // counts from zero.
  RecordReader(const Json& rec, size_t index, size_t field_count)
      : rec_(rec), where_(" in record " + std::to_string(index)), count_(field_count) {}

  // An error text when the record has neither form, or an array of the wrong length.
  std::optional<std::string> shape_error() const {
    if (rec_.is_object()) return std::nullopt;
    if (rec_.is_array()) {
      // The array form must hold every field, with null for an absent optional one: seven values
      // for an eight-field record give "invalid length 7, expected 8 values in record 0". Objects
      // get no such check, so unknown keys pass unnoticed.
      if (rec_.size() == count_) return std::nullopt;
      return "invalid length " + std::to_string(rec_.size()) + ", expected " + std::to_string(count_) + " values" +
             where_;
    }
    return "invalid type: " + describe(rec_) + ", expected a record" + where_;
  }

  Result<std::string> text(size_t pos, const char* key) const {
    const Json* v = field(pos, key);
    if (!v) return err(std::string("missing field `") + key + "`" + where_);
    if (!v->is_string()) return wrong(*v, key, "a string");
    return v->get<std::string>();
  }

  // An absent key and an explicit null both give an empty optional; a value of another type is an
  // error, not a missing value.
  Result<std::optional<int64_t>> opt_int(size_t pos, const char* key) const {
    const Json* v = field(pos, key);
    if (!v || v->is_null()) return std::optional<int64_t>();
    // Non-negative integers are stored as unsigned, so this branch must come first and test the
    // range before the cast: 9223372036854775808 is refused instead of turning negative. A float
    // such as 3.0 is refused further down.
    if (v->is_number_unsigned()) {
      if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return wrong(*v, key, "i64");
      return std::optional<int64_t>(static_cast<int64_t>(v->get<uint64_t>()));
    }
    if (!v->is_number_integer()) return wrong(*v, key, "i64");
    return std::optional<int64_t>(v->get<int64_t>());
  }

  Result<std::optional<std::string>> opt_text(size_t pos, const char* key) const {
    const Json* v = field(pos, key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong(*v, key, "a string");
    return std::optional<std::string>(v->get<std::string>());
  }

  // Null is accepted for the list as a whole but not for an item inside it. An empty array gives
  // an empty list, which stays distinct from no list.
  Result<std::optional<std::vector<std::string>>> opt_text_list(size_t pos, const char* key) const {
    const Json* v = field(pos, key);
    if (!v || v->is_null()) return std::optional<std::vector<std::string>>();
    if (!v->is_array()) return wrong(*v, key, "a sequence");
    std::vector<std::string> out;
    for (const auto& item : *v) {
      if (!item.is_string()) return wrong(item, key, "a string");
      out.push_back(item.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(out));
  }

 private:
  // nullptr when the key is absent (objects only).
  const Json* field(size_t pos, const char* key) const {
    // The position is not checked here, so shape_error must have passed first; it guarantees that
    // an array has exactly the expected number of fields.
    if (rec_.is_array()) return &rec_[pos];
    auto it = rec_.find(key);
    return it == rec_.end() ? nullptr : &*it;
  }
  Error wrong(const Json& v, const char* key, const char* expected) const {
    return err("invalid type: " + describe(v) + ", expected " + expected + " for `" + key + "`" + where_);
  }

  const Json& rec_;
  std::string where_;
  size_t count_;
};

Result<Json> top_level_array(std::string_view body) {
  auto j = parse_strict(body);
  if (!j) return Error{j.error()};
  if (!j->is_array()) return err("invalid type: " + describe(*j) + ", expected a sequence");
  return j;
}

// Expands to several statements and may return from the enclosing function, so it cannot be the
// body of an unbraced if. Decoding stops at the first field that fails.
#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return Error{var.error()};

// The positions are the field order of the array form and must stay below the count of 8 given to
// the reader; reordering them changes what such records mean.
Result<ApiChorel> decode_chorel(const Json& rec, size_t index) {
  RecordReader r(rec, index, 8);
  if (auto e = r.shape_error()) return err(*e);
  ApiChorel c;
  TAKE(id, r.text(0, "id"));
  TAKE(number, r.opt_int(1, "number"));
  TAKE(title, r.text(2, "title"));
  TAKE(lyrics, r.text(3, "lyrics"));
  TAKE(collection, r.text(4, "collection_name"));
  TAKE(theme, r.text(5, "theme_name"));
  TAKE(audio, r.opt_text(6, "audio_url"));
  TAKE(subtitle, r.opt_text_list(7, "subtitle"));
  c.id = std::move(*id);
  c.number = *number;
  c.title = std::move(*title);
  c.lyrics = std::move(*lyrics);
  c.collection_name = std::move(*collection);
  c.theme_name = std::move(*theme);
  c.audio_url = std::move(*audio);
  c.subtitle = std::move(*subtitle);
  return c;
}

Result<SetlistItem> decode_setlist_item(const Json& rec, size_t index) {
  RecordReader r(rec, index, 2);
  if (auto e = r.shape_error()) return err(*e);
  TAKE(id, r.text(0, "id"));
  TAKE(title, r.text(1, "title"));
  return SetlistItem{std::move(*id), std::move(*title)};
}

#undef TAKE

// The element's index goes along with it so that an error can name the record. Records decoded
// before a failure are discarded.
template <class T, class F>
Result<std::vector<T>> decode_list(std::string_view body, F decode_one) {
  auto j = top_level_array(body);
  if (!j) return Error{j.error()};
  std::vector<T> out;
  out.reserve(j->size());
  for (size_t i = 0; i < j->size(); ++i) {
    auto rec = decode_one((*j)[i], i);
    if (!rec) return Error{rec.error()};
    out.push_back(std::move(*rec));
  }
  return out;
}

// Guards the limits, which may be replaced while other threads start requests.
std::mutex g_limits_mutex;
http::StallLimits g_limits;

// The catalogue's one client, kept until exit: workers may still use it while statics die.
http::Client& client() {
  static http::Client* c = new http::Client();
  return *c;
}

// The key travels only in this header; it is never written to any log.
std::string key_header(const std::string& key) {
  // libcurl drops a header given as "name:" with nothing after it; "name;" sends it empty.
  return key.empty() ? "x-api-key;" : "x-api-key: " + key;
}

// What the catalogue answered, or the command's error text. `not_found` answers a 404 when set.
template <class T, class F>
Result<std::vector<T>> fetch(const std::string& path, const char* not_found, F decode) {
  // Copies, so that the request below works on its own strings however long it takes.
  std::string base, key;
  {
    const ServiceConfig& cfg = services();
    base = cfg.catalogue_url;
    key = cfg.catalogue_key;
  }
  http::Response r = client().get(base + path, {key_header(key)}, http_limits());
  // The order of these checks matters. Without a status no response came; a 404 gets its own text
  // before the general status error; a failure beside a success status means the body broke off,
  // and a partial body must not reach the decoder.
  if (!r.status) return err("Erro ao conectar com API: " + r.failure.value_or(""));
  if (*r.status == 404 && not_found) return err(not_found);
  if (!http::is_success(*r.status)) return err("API retornou status " + http::status_text(*r.status));
  if (r.failure) return err("Erro ao deserializar resposta: " + *r.failure);
  auto records = decode(r.body);
  // The reason and position inside the body stay out of the message.
  if (!records) return err("Erro ao deserializar resposta: error decoding response body");
  return records;
}

}  // namespace

void set_http_limits(const http::StallLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

// Returns a copy, so a request keeps the limits it started with even if they change meanwhile.
http::StallLimits http_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

Result<std::vector<ApiChorel>> decode_chorels(std::string_view body) {
  return decode_list<ApiChorel>(body, decode_chorel);
}

Result<std::vector<SetlistItem>> decode_setlist(std::string_view body) {
  return decode_list<SetlistItem>(body, decode_setlist_item);
}

// Without a not-found text, a 404 here is reported like other unsuccessful statuses.
Result<std::vector<ApiChorel>> fetch_chorels() { return fetch<ApiChorel>("/public/chorels", nullptr, decode_chorels); }

Result<std::vector<SetlistItem>> fetch_setlist(const std::string& setlist_id) {
  // These would name the setlists folder itself or its parent once the address is resolved.
  if (setlist_id.empty() || setlist_id == "." || setlist_id == "..") return err("Setlist não encontrado");
  return fetch<SetlistItem>("/public/setlists/" + http::encode_path_segment(setlist_id), "Setlist não encontrado",
                            decode_setlist);
}

}  // namespace cantrela::api
