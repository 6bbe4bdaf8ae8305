/*
 * Gathers the helpers for quoting, splitting, matching and checking text, and for making
 * timestamps and ids. Unicode work goes through GLib: lower() and to_u32() first repair the input
 * with valid_utf8, and trim() and split_words() work on the code points of to_u32() before going
 * back through to_utf8(). quote_path instead keeps invalid bytes visible as escapes, and
 * clip_chars and wildcard_match work on the raw bytes.
 */
#include "base/text.hpp"

#include <glib.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace cantrela {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_seq_len(std::string_view s, size_t i) {
  const char* end = nullptr;
  // Capped at the bytes left, so a sequence cut off by the end of the text is never read past it.
  size_t max = std::min<size_t>(4, s.size() - i);
  // g_utf8_validate_len stops at the first invalid byte; one character at most is what we need.
  for (size_t n = 1; n <= max; ++n) {
    // A shorter prefix of a character is not valid, so the first length that passes is the whole
    // character: "é" (C3 A9) fails at 1 and passes at 2.
    if (g_utf8_validate_len(s.data() + i, n, &end) && end == s.data() + i + n) return n;
  }
  return 0;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

}  // namespace

std::string quote_path(std::string_view path) {
  std::string out = "\"";
  size_t i = 0;
  while (i < path.size()) {
    size_t n = utf8_seq_len(path, i);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(path[i]));
      out += buf;
      // Only one byte is skipped, so a valid character right after a bad byte is still recognised.
      ++i;
      continue;
    }
    if (n == 1) {
      char c = path[i];
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            out += "\\u{" + hex(static_cast<unsigned char>(c)) + "}";
          } else {
            out += c;
          }
      }
    } else {
      gunichar cp = g_utf8_get_char(path.data() + i);
      if (g_unichar_iscntrl(cp)) {
        out += "\\u{" + hex(cp) + "}";
      } else {
        out.append(path.substr(i, n));
      }
    }
    i += n;
  }
  out += "\"";
  return out;
}

std::string os_error(int errnum) {
  char buf[256];
  // This form may return a pointer to a fixed text and leave buf untouched, so only the returned
  // pointer is used.
  const char* msg = strerror_r(errnum, buf, sizeof buf);  // GNU form
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

static std::string valid_utf8(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  // GLib allocated the text, so it is released with g_free once copied.
  g_free(fixed);
  return out;
}

std::string lower(std::string_view text) {
  std::string valid = valid_utf8(text);
  gchar* low = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(low);
  g_free(low);
  return out;
}

std::string clip_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // The count is compared before it grows, so the cut falls at the start of the first character
    // too many. For "ação" and a limit of 2 that is "ã" at byte 3, giving "aç…"; a text of exactly
    // the limit comes back unchanged.
    if (starts_char && chars++ == max_chars) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

bool is_space(char32_t c) { return g_unichar_isspace(static_cast<gunichar>(c)); }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::u32string u = to_u32(text);
  size_t i = 0;
  while (i < u.size()) {
    while (i < u.size() && is_space(u[i])) ++i;
    size_t start = i;
    while (i < u.size() && !is_space(u[i])) ++i;
    // White space at the end leaves an empty run here, which is not a word.
    if (i > start) out.push_back(to_utf8(std::u32string_view(u).substr(start, i - start)));
  }
  return out;
}

std::u32string to_u32(std::string_view text) {
  std::string valid = valid_utf8(text);
  std::u32string out;
  // The byte count is an upper bound on the number of code points.
  out.reserve(valid.size());
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
    out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (char32_t c : text) {
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    // g_unichar_to_utf8 writes no terminator, so the length must be passed.
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string trim(std::string_view text) {
  // Invalid bytes inside the text also come back as U+FFFD, not only those at its ends.
  std::u32string u = to_u32(text);
  size_t b = 0, e = u.size();
  while (b < e && is_space(u[b])) ++b;
  while (e > b && is_space(u[e - 1])) --e;
  return to_utf8(std::u32string_view(u).substr(b, e - b));
}

bool wildcard_match(std::string_view pat, std::string_view text, bool question_mark) {
  // `star` is the last "*" passed and `mark` the text position where what follows it is being
  // tried. On a mismatch that "*" takes one more byte and matching resumes behind it. For "*ab" on
  // "aab", the "b" fails at position 1, mark moves from 0 to 1, and "ab" then matches. Going back
  // to the last "*" is enough, since an earlier one could gain nothing by taking more.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pat.size() && (pat[p] == text[t] || (question_mark && pat[p] == '?'))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // The text is used up; pattern left over after the trailing "*"s means no match.
  return p == pat.size();
}

std::string now_rfc3339() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  long ns = ts.tv_nsec;
  char frac[32];
  if (ns == 0) {
  } else if (ns % 1000000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03ld", ns / 1000000);
    out += frac;
  } else if (ns % 1000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06ld", ns / 1000);
    out += frac;
  } else {
    std::snprintf(frac, sizeof frac, ".%09ld", ns);
    out += frac;
  }
  return out + "+00:00";
}

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the terminating zero.
  char buf[37];
  uuid_unparse_lower(id, buf);
  return buf;
}

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Only the shape is checked; the version digit may be any hex digit.
    if (dash ? text[i] != '-' : !is_lower_hex(text.substr(i, 1))) return false;
  }
  return true;
}

}  // namespace cantrela
