/*
 * Answers page requests from a sorted table of Brotli-compressed files. resolve_app_path decodes
 * the request path, tries a fixed series of keys, decompresses the first usable one and labels it
 * through mime_type. Nothing is cached, so each get inflates the data again. The store holds bare
 * pointers to its table and blob, and both must outlive it and its copies.
 */
#include "shell/common/embedded.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace cantrela {

// Binary search by the byte order of string_view. A table sorted in another way would make
// existing keys look missing.
const EmbeddedEntry* EmbeddedStore::find(std::string_view key) const {
  const EmbeddedEntry* end = entries_ + count_;
  const EmbeddedEntry* it = std::lower_bound(entries_, end, key, [](const EmbeddedEntry& e, std::string_view k) {
    return std::string_view(e.key) < k;
  });
  return it != end && std::string_view(it->key) == key ? it : nullptr;
}

std::optional<std::string> EmbeddedStore::get(std::string_view key) const {
  const EmbeddedEntry* e = find(key);
  if (!e) return std::nullopt;
  std::string out(e->raw_size, '\0');
  // Goes in as the room in out and comes back as the bytes written. Data that inflates to more
  // than raw_size makes the decoder fail, and less is caught by the comparison.
  size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(e->size, blob_ + e->offset, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->raw_size) return std::nullopt;
  return out;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%41" becomes "A", while a final "%4" is copied as it stands. Output
    // is not decoded again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The leading bits give the sequence length; 0 marks a byte that cannot start a sequence, such
    // as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
      uint32_t cp = c & (0x7F >> len);
      // The mask above keeps the payload bits of the first byte, and each further byte adds six:
      // E2 82 AC gives 0x2, 0x82, then 0x20AC.
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      // Smallest code point allowed for each length, indexed by len. C0 80 decodes to 0, below
      // 0x80, and is refused as overlong.
      static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte, not by the length expected, so valid text after a broken start is
      // kept. A cut-off E2 82 yields two replacement characters.
      ++i;
    }
  }
  return out;
}

std::string mime_type(std::string_view path, std::string_view content) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  std::string ext;
  // The dot must come after the last slash, or a folder such as "/v1.2/readme" would supply the
  // extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    for (char c : path.substr(dot + 1)) ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"},       {"htm", "text/html"},     {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},      {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
      {"webp", "image/webp"},      {"ico", "image/x-icon"},  {"bmp", "image/bmp"},
      {"avif", "image/avif"},      {"woff", "font/woff"},    {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},     {"wav", "audio/wav"},
      {"flac", "audio/flac"},      {"m4a", "audio/mp4"},     {"aac", "audio/aac"},
      {"opus", "audio/ogg"},       {"mp4", "video/mp4"},     {"webm", "video/webm"},
      {"txt", "text/plain"},       {"md", "text/markdown"},  {"wasm", "application/wasm"},
  };
  for (const auto& [e, m] : table)
    if (ext == e) return m;
  if (content.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (content.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (content.starts_with("GIF8")) return "image/gif";
  if (content.size() >= 12 && content.substr(0, 4) == "RIFF" && content.substr(8, 4) == "WEBP") return "image/webp";
  std::string_view head = content.substr(0, 512);
  size_t start = head.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos) {
    std::string lowered;
    // Fifteen characters cover the longest prefix tested below, which has 14.
    for (char c : head.substr(start, 15))
      lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lowered.starts_with("<!doctype html") || lowered.starts_with("<html")) return "text/html";
  }
  return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_app_path(const EmbeddedStore& store, std::string_view request_path) {
  std::string_view p = request_path;
  if (p.ends_with('/')) p.remove_suffix(1);
  // Decoding comes first because the escapes can produce bytes that are not UTF-8; the keys are
  // then looked up with repaired text.
  std::string path = lossy_utf8(percent_decode(p));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // The last candidate also answers unknown names: a missing "/x.js" gets the index page, and its
  // type is text/html because mime_type sees the key found, not the path requested.
  for (const std::string& key :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (!store.contains(key)) continue;
    auto bytes = store.get(key);
    // A damaged entry is passed over like a missing one, and the next candidate is tried.
    if (!bytes) continue;
    // Computed before the bytes are moved into the result.
    std::string mime = mime_type(key, *bytes);
    return ResolvedAsset{key, std::move(*bytes), std::move(mime)};
  }
  return std::nullopt;
}

}  // namespace cantrela
