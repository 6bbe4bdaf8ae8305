/*
 * Decides which files on disk a page may read and returns either an open descriptor with a byte
 * range or the whole contents. plan_asset and read_scoped_file take the same steps: refuse a path
 * that is not plain and absolute, resolve it, match the real path against the scope, then open it
 * beneath the folder that the matching pattern fixes. Because the resolved path is what gets
 * matched, a link inside the scope that leads outside it is refused.
 */
#include "shell/common/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/files.hpp"
#include "base/text.hpp"
#include "shell/common/embedded.hpp"

namespace cantrela {
namespace {

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits alone, with nothing after them. A value too large for 64 bits counts as malformed, so
// parse_range ignores the header instead of wrapping.
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string refused(const std::string& path) { return "Caminho não permitido: " + path; }

// The data folder the resolved path `real` lies in, as the first of `patterns` that matches it
// fixes it: where it is opened from, one folder at a time by descriptor.
std::optional<std::string> root_of(const std::string& real, const std::vector<std::string>& patterns,
                                   const PathVariables& vars) {
  // A pattern with an unknown variable is skipped. Deny entries play no part here, so callers that
  // have them must check those first.
  for (const auto& p : patterns) {
    auto expanded = vars.expand(p);
    if (expanded && path_matches(*expanded, real)) return pattern_root(*expanded);
  }
  return std::nullopt;
}

}  // namespace

// With a total of 1000, "bytes=0-499" gives 0 to 499, "bytes=-200" gives 800 to 999, "bytes=900-"
// gives 900 to 999, and "bytes=1000-" is unsatisfiable.
ByteRange parse_range(std::string_view header, uint64_t total) {
  ByteRange none;
  header = trim_ws(header);
  if (header.size() < 6) return none;
  std::string unit;
  for (char c : header.substr(0, 6)) unit.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (unit != "bytes=") return none;
  std::string_view ranges = trim_ws(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return none;
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return none;
  std::string_view a = trim_ws(ranges.substr(0, dash)), b = trim_ws(ranges.substr(dash + 1));
  ByteRange r;
  if (a.empty()) {
    auto n = number(b);
    if (!n) return none;
    // An empty file must leave here, as total - 1 below would wrap around.
    if (*n == 0 || total == 0) return {ByteRange::Unsatisfiable, 0, 0};
    r.start = *n >= total ? 0 : total - *n;
    r.end = total - 1;
  } else {
    auto first = number(a);
    if (!first) return none;
    std::optional<uint64_t> last;
    if (!b.empty()) {
      last = number(b);
      // A reversed range such as "5-2" is malformed, which is decided before the total is looked
      // at.
      if (!last || *last < *first) return none;
    }
    // Also catches an empty file, which keeps total - 1 from wrapping.
    if (*first >= total) return {ByteRange::Unsatisfiable, 0, 0};
    r.start = *first;
    r.end = last && *last < total ? *last : total - 1;
  }
  r.kind = ByteRange::Satisfiable;
  return r;
}

AssetPlan plan_asset(std::string_view method, std::string_view raw_path, const std::optional<std::string>& range,
                     const std::vector<std::string>& scope, const PathVariables& vars) {
  // The status starts as 404, so an early return that sets nothing means not found.
  AssetPlan plan;
  if (method != "GET" && method != "HEAD") {
    plan.status = 405;
    return plan;
  }
  std::string_view encoded = raw_path;
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  // Decoded before the check, or "%2e%2e" would hide a ".." component. "/%2Fdata%2Fa.png" loses
  // its first slash and becomes "/data/a.png".
  std::string path = percent_decode(encoded);
  if (!plain_absolute_path(path)) {
    plan.status = 403;
    return plan;
  }
  auto real = canonical_path(path);
  if (!real) return plan;  // 404
  auto root = root_of(*real, scope, vars);
  if (!root) {
    plan.status = 403;
    return plan;
  }
  // Opened beneath that folder, one folder at a time by descriptor: a link put in place of any of
  // them (or of the file) after the check is not followed, and a FIFO does not hold the open.
  OwnedFd file(open_below(*root, *real, O_RDONLY | O_NONBLOCK));
  if (file.get() < 0) {
    // A file that vanished since it was resolved stays 404; other failures to open it count as
    // forbidden.
    if (errno != ENOENT) plan.status = 403;
    return plan;
  }
  struct stat st {};
  // Type and size come from the open descriptor, not from the path, so they describe the very file
  // that will be sent.
  if (::fstat(file.get(), &st) != 0) return plan;
  if (!S_ISREG(st.st_mode)) {
    plan.status = 403;
    return plan;
  }
  plan.file = std::move(file);
  plan.real_path = *real;
  plan.mime = mime_type(*real);
  plan.total = static_cast<uint64_t>(st.st_size);
  ByteRange r = range ? parse_range(*range, plan.total) : ByteRange{};
  if (r.kind == ByteRange::Unsatisfiable) {
    // Start and length stay zero, while total already holds the file's size.
    plan.status = 416;
    return plan;
  }
  if (r.kind == ByteRange::Satisfiable) {
    // Open-ended means the dash is the last character that is not blank. On a 20 MiB file
    // "bytes=0-" is cut to 0 to 8388607, while "bytes=0-9999999" and "bytes=-9999999" are served
    // in full.
    bool open_ended = range->find_last_not_of(" \t") == range->find_last_of('-');
    if (open_ended && r.end - r.start + 1 > kOpenRangeCap) r.end = r.start + kOpenRangeCap - 1;
    plan.status = 206;
    plan.start = r.start;
    plan.length = r.end - r.start + 1;
    return plan;
  }
  plan.status = 200;
  plan.length = plan.total;
  return plan;
}

Result<std::string> read_scoped_file(const std::string& path, const std::vector<const Scope*>& scopes,
                                     const PathVariables& vars) {
  if (!plain_absolute_path(path)) return err(refused(path));
  auto real = canonical_path(path);
  if (!real) return err("Não foi possível ler " + quote_path(path) + ": " + real.error());
  // Must come before the root is looked up: this is where deny entries count, and the list built
  // below holds allow entries alone.
  if (!path_in_scopes(*real, scopes, vars)) return err(refused(path));
  std::vector<std::string> allowed;
  for (const Scope* scope : scopes)
    for (const Json& entry : scope->allow)
      if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) allowed.push_back(entry["path"]);
  auto root = root_of(*real, allowed, vars);
  if (!root) return err(refused(path));
  // Read beneath that folder, as the asset scheme serves: never through a link put in place after.
  ReadFault fault = ReadFault::system;
  auto bytes = read_whole_file(*real, kReadFileCap, &fault, root);
  // Answered with the same text as a path outside the scope. fault starts as system, so a failure
  // that leaves it unchanged falls through to the general message.
  if (!bytes && fault == ReadFault::not_regular) return err(refused(path));
  if (!bytes && fault == ReadFault::too_large) {
    return err("Não foi possível ler " + quote_path(path) + ": arquivo maior que o limite de 20MB");
  }
  if (!bytes) return err("Não foi possível ler " + quote_path(path) + ": " + bytes.error());
  return bytes;
}

}  // namespace cantrela
