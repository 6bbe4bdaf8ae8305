#pragma once
// The shell updater's side on Linux: the release manifest and the replacement of the
// program's own file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/result.hpp"
#include "updater/download.hpp"

namespace cantrela::updater {

// A newer release for this platform, as the manifest offers it.
struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the base64 text a .sig file holds
};

// Compares "MAJOR.MINOR.PATCH" versions by their numbers: <0, 0, >0. Nothing when either
// is not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Reads the manifest text: a release newer than `current` with an entry for `platform`, else
// nothing. Errors are the reader's own texts.
Result<std::optional<Release>> parse_manifest(std::string_view text, std::string_view current,
                                              std::string_view platform);

// GETs `manifest_url` and reads it; failures are "Erro ao verificar atualização: {}". An empty
// address asks nothing and offers nothing.
Result<std::optional<Release>> check_for_release(http::Client& client, const ReleaseSettings& s,
                                                 const std::string& manifest_url, std::string_view current,
                                                 std::string_view platform);

// Downloads `release` into a new file beside `executable`, verifies its signature, makes sure
// it is a program for this machine that starts and names `release.version` at `--version`,
// makes it 0755 and renames it over `executable` (with the folder synced). Any failure leaves
// the executable as it was and no new file: "Erro ao substituir executável: {}".
Status install_release(http::Client& client, const ReleaseSettings& s, const Release& release,
                       const std::string& executable, const DownloadEvents& events);

// Removes what a killed update left: the new program's temporary files beside the program (in
// `program_folder`) and the image folders ("cantrela-update-*") in the temporary folder, each
// only when it is ours and holds nothing but the update's own files. Run at start, when no
// other instance can be updating. Gives how many entries went.
size_t remove_update_leftovers(const std::string& program_folder);

}  // namespace cantrela::updater
