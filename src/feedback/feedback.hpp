#pragma once
// Support messages to the feedback webhook, and the program's own connectivity test.
#include <string>

#include "db/db_state.hpp"

namespace cantrela::feedback {

// Posts the name and message as given (the dialog trims them), with the installation id.
Status send_feedback(const DbHandle& db, const std::string& name, const std::string& message);

// true on any answer of the connectivity address within 5 s, whatever its status.
bool check_connectivity();

}  // namespace cantrela::feedback
