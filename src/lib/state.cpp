/*
 * Registers the start-up states, default-constructed except for the action log, which takes over
 * the given handle. A second call on one registry fails its duplicate check.
 */
#include "lib/state.hpp"

namespace cantrela {

void manage_startup_states(StateRegistry& states, ActionLogHandle action_log) {
  states.manage<CurrentSlideState>();
  states.manage<CurrentMonitorState>();
  states.manage<ProjectionReadyState>();
  states.manage<SuppressClosedEvent>();
  states.manage<NextTokenState>();
  states.manage<PendingShowState>();
  states.manage<EndedProjectionsState>();
  states.manage<ActionLogState>(std::make_shared<ActionLogState>(ActionLogState{std::move(action_log)}));
}

}  // namespace cantrela
