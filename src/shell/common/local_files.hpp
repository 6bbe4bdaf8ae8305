#pragma once
// Files of the data folders as the pages reach them: the asset scheme (with byte ranges) and
// the file plugin's read_file. Only regular files whose real path lies inside the scope.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "images/limits.hpp"
#include "shell/common/paths.hpp"

namespace cantrela {

struct ByteRange {
  enum Kind { None, Satisfiable, Unsatisfiable } kind = None;
  uint64_t start = 0, end = 0;  // inclusive
};

// One "bytes=" range of a Range header against a file of `total` bytes. A header that is
// malformed or asks for several ranges is ignored (None): the whole file is sent.
ByteRange parse_range(std::string_view header, uint64_t total);

// An open-ended range is answered with at most this much; the client asks for the rest.
inline constexpr uint64_t kOpenRangeCap = 8u << 20;

struct AssetPlan {
  int status = 404;  // 200, 206, 403, 404, 405 or 416
  // For 200 and 206: the file as it was checked, opened once, so a swap of the path after the
  // check cannot change what is served.
  OwnedFd file;
  std::string real_path;
  std::string mime;
  uint64_t total = 0;
  uint64_t start = 0, length = 0;  // the bytes to send
};

// Decides the answer to an asset request: `raw_path` is the URL's path, percent-encoded, whose
// text after the first "/" is the file's absolute path.
AssetPlan plan_asset(std::string_view method, std::string_view raw_path, const std::optional<std::string>& range,
                     const std::vector<std::string>& scope, const PathVariables& vars);

// The pages read only pictures whole, which the program keeps within their byte bound: a larger
// file is refused before it is read, never loaded into memory.
inline constexpr uint64_t kReadFileCap = images::kMaxImageBytes;

// The file's bytes when the scopes allow it and it is within kReadFileCap; an error text otherwise.
Result<std::string> read_scoped_file(const std::string& path, const std::vector<const Scope*>& scopes,
                                     const PathVariables& vars);

}  // namespace cantrela
