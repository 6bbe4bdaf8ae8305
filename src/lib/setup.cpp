#include "lib/setup.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "db/migrations.hpp"
#include "lib/log.hpp"
#include "lib/text.hpp"

namespace cantrela {

Result<std::string> resource_path(const std::string& rel) {
  if (const char* dir = std::getenv("CANTRELA_RESOURCE_DIR"); dir && *dir) {
    return std::string(dir) + "/" + rel.substr(rel.find('/') + 1);
  }
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return err(os_error(errno));
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/')) + "/" + rel;
}

Result<DbHandle> setup_database() {
  auto seed = resource_path("resources/chorel.db");
  if (!seed) return err("Não foi possível resolver caminho do seed DB: " + seed.error());
  out_line("[db] Seed path: " + quote_path(*seed));
  if (auto s = ensure_db_exists(*seed); !s) return err("Erro ao garantir existência do banco: " + s.error());
  auto db = open_connection();
  if (!db) return err("Erro ao abrir conexão: " + db.error());
  auto dir = get_app_dir();
  out_line("[db] Banco de dados em: " + quote_path(dir ? *dir + "/chorel.db" : std::string()));
  if (auto s = run_migrations(*db); !s) {
    db->close();
    return err("Erro nas migrações: " + s.error());
  }
  return std::make_shared<Guarded<Db>>(std::in_place, std::move(*db));
}

WindowFit fit_window(uint32_t width, uint32_t height, double scale) {
  WindowFit f{};
  f.scale = scale;
  f.screen_width = width / scale;
  f.screen_height = height / scale;
  f.window_width = std::min(f.screen_width, 1200.0);
  f.window_height = std::min(f.screen_height, 800.0);
  char buf[160];
  std::snprintf(buf, sizeof buf, "[setup] Tela: %.0fx%.0f (scale %.2f) → Janela: %.0fx%.0f", f.screen_width,
                f.screen_height, f.scale, f.window_width, f.window_height);
  f.log_line = buf;
  return f;
}

}  // namespace cantrela
