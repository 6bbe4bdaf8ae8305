#pragma once
// The managed state shared by the back end, each value behind its own lock, and the
// registry that hands it out by type.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/panic.hpp"
#include "crash_report/action_log.hpp"
#include "db/db_state.hpp"

namespace cantrela {

// The slide description the projection page draws (snake_case JSON).
using ProjectionPayload = Json;

struct ProjectionReadyInner {
  std::optional<ProjectionPayload> pending;
  bool ready = false;
};

struct CurrentSlideState : Guarded<std::optional<ProjectionPayload>> {};
struct CurrentMonitorState : Guarded<std::string> {};
struct ProjectionReadyState : Guarded<ProjectionReadyInner> {};
struct SuppressClosedEvent : Guarded<bool> {};
struct NextTokenState : Guarded<uint64_t> {};
struct PendingShowState : Guarded<std::optional<uint64_t>> {};
// The highest generation the user interface has ended in each of its series (series → generation):
// a slide or picture at or below it that still arrives is not shown. A series is one load of the
// page, so this holds a handful of entries.
struct EndedProjectionsState : Guarded<std::map<int64_t, int64_t>> {};

class StateRegistry {
 public:
  // Registering one type twice is a programming error.
  template <class T>
  T& manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(m_);
    auto [it, inserted] = map_.emplace(std::type_index(typeid(T)), value);
    check(inserted, "state registered twice");
    return *value;
  }
  template <class T>
  T& manage() {
    return manage<T>(std::make_shared<T>());
  }

  // Nothing when the type has not been registered (yet).
  template <class T>
  T* try_get() {
    std::lock_guard<std::mutex> lock(m_);
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::mutex m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// The states of start-up, in their order; DbState comes later, from the set-up step.
void manage_startup_states(StateRegistry& states, ActionLogHandle action_log);

}  // namespace cantrela
