#pragma once
// The front-end files carried inside the executable: an immutable table from path to Brotli
// data, made when the program is built, and the lookup the app scheme answers pages with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cantrela {

struct EmbeddedEntry {
  const char* key;  // "/index.html", "/assets/…"
  uint64_t offset;  // into the blob
  uint64_t size;    // compressed size
  uint64_t raw_size;
};

class EmbeddedStore {
 public:
  EmbeddedStore() = default;
  // `entries` sorted by key.
  EmbeddedStore(const EmbeddedEntry* entries, size_t count, const unsigned char* blob)
      : entries_(entries), count_(count), blob_(blob) {}

  // The file's bytes, decompressed now; nothing when the key is missing or its data is damaged.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  size_t size() const { return count_; }
  const EmbeddedEntry& entry(size_t i) const { return entries_[i]; }

 private:
  const EmbeddedEntry* find(std::string_view key) const;
  const EmbeddedEntry* entries_ = nullptr;
  size_t count_ = 0;
  const unsigned char* blob_ = nullptr;
};

// The table compiled into the program.
EmbeddedStore embedded_files();

struct ResolvedAsset {
  std::string key;
  std::string bytes;
  std::string mime;
};

// A page request's path (as the URL carries it, percent-encoded, without the fragment) to the
// embedded file that answers it: the path itself, then with ".html", then "/index.html" below
// it, then "/index.html". Nothing only when even "/index.html" is missing.
std::optional<ResolvedAsset> resolve_app_path(const EmbeddedStore& store, std::string_view request_path);

// Media type from the file name, with the content as a tie-breaker for unknown names.
std::string mime_type(std::string_view path, std::string_view content = {});

// Percent-decoding; `%` not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Invalid UTF-8 sequences replaced with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace cantrela
