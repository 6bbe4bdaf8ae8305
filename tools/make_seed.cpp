// Build step: the seed database shipped beside the executable, made by the program's own
// migrations, with the three local collections and nothing else.
#include <cstdio>
#include <string>

#include "base/log.hpp"
#include "db/migrations.hpp"

using namespace cantrela;

int main(int argc, char** argv) {
  init_stdio();
  if (argc != 2) {
    err_line("uso: cantrela-make-seed SAIDA.db");
    return 2;
  }
  std::string out = argv[1];
  std::string tmp = out + ".tmp";
  std::remove(tmp.c_str());
  {
    auto db = open_database_file(tmp);
    if (!db) {
      err_line("seed: " + db.error());
      return 1;
    }
    Status s = run_migrations(*db);
    if (s) s = db->exec("INSERT INTO collections (name) VALUES ('Coletânea'), ('CIA'), ('Avulsos');");
    if (!s) {
      err_line("seed: " + s.error());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    err_line("seed: não foi possível gravar " + out);
    return 1;
  }
  return 0;
}
