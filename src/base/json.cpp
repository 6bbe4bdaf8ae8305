/*
 * Builds a Json tree from parse events while refusing an object that repeats a key, and separately
 * tracks repeats for a caller that parses with a callback. parse_strict drives StrictSax, where a
 * handler answering false stops the parse and leaves its reason in error. RepeatedKeys refuses
 * nothing: see() follows the nesting and collects each repeat with its path, so one instance must
 * get a parse's events in order.
 */
#include "base/json.hpp"

#include <set>
#include <string>
#include <vector>

namespace cantrela {
namespace {

class StrictSax : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(v)); }

  bool start_object(std::size_t) override {
    Json* o = put_ref(Json::object());
    stack_.push_back(o);
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) {
      error = "duplicate field `" + k + "`";
      return false;
    }
    key_ = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(put_ref(Json::array()));
    // An array gets an empty set too, so keys_ stays as deep as stack_ and keys_.back() belongs to
    // the innermost open container.
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  bool put(Json v) {
    put_ref(std::move(v));
    return true;
  }
  // Children are filled through this pointer while they are open; a parent only grows again
  // after its open child is closed, so the pointer stays valid for as long as it is used.
  Json* put_ref(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    (*parent)[key_] = std::move(v);
    return &(*parent)[key_];
  }

  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  // Valid only until the value that follows it is placed; keys of a nested object then overwrite
  // it.
  std::string key_;
};

}  // namespace

void RepeatedKeys::see(Json::parse_event_t event, const Json& parsed) {
  using E = Json::parse_event_t;
  switch (event) {
    case E::object_start:
    case E::array_start: open_.push_back(Open{event == E::object_start, {}, {}}); return;
    case E::object_end:
    case E::array_end:
      if (!open_.empty()) open_.pop_back();
      return;
    case E::key: {
      if (open_.empty() || !parsed.is_string()) return;
      Open& object = open_.back();
      object.current = parsed.get<std::string>();
      if (object.keys.insert(object.current).second) return;
      RepeatedKey r;
      // For {"a":[{"b":1,"b":2}]} the second "b" finds three open containers; the loop leaves out
      // the innermost and gives the path "a", "" with the key "b".
      for (size_t i = 0; i + 1 < open_.size(); ++i) r.path.push_back(open_[i].object ? open_[i].current : "");
      r.key = object.current;
      found_.push_back(std::move(r));
      return;
    }
    case E::value: return;
  }
}

Result<Json> parse_strict(std::string_view text) {
  StrictSax sax;
  // sax_parse also fails on text left over after the value.
  bool ok = Json::sax_parse(text, &sax);
  if (!ok) return err(sax.error.empty() ? std::string("invalid JSON") : sax.error);
  return std::move(sax.root);
}

}  // namespace cantrela
