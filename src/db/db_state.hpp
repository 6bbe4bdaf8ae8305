#pragma once
// The one connection as the program shares it: behind its lock, by reference count.
#include <memory>
#include <string>

#include "base/guarded.hpp"
#include "db/connection.hpp"

namespace cantrela {

using DbHandle = std::shared_ptr<Guarded<Db>>;

// Registered by the set-up step once the database is migrated.
struct DbState {
  DbHandle db;
};

// The answer of a command that finds the database lock unusable.
inline std::string db_lock_error(const std::string& lock_error) { return "Erro ao acessar banco: " + lock_error; }

}  // namespace cantrela
