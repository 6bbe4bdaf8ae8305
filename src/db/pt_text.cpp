#include "db/pt_text.hpp"

#include <glib.h>

#include "base/text.hpp"

namespace cantrela::db::songs {
namespace {

// The folded letter, 0 for a removed character, or the character itself.
char32_t fold_pt(char32_t c) {
  switch (c) {
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'ä': return U'a';
    case U'ç': return U'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë': return U'e';
    case U'ì':
    case U'í':
    case U'î':
    case U'ï': return U'i';
    case U'ñ': return U'n';
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ö': return U'o';
    case U'ù':
    case U'ú':
    case U'û':
    case U'ü': return U'u';
    case U'!':
    case U'"':
    case U'\'':
    case U'(':
    case U')':
    case U',':
    case U'-':
    case U'.':
    case U':':
    case U';':
    case U'?': return 0;
    default: return c;
  }
}

}  // namespace

std::string normalize_pt(std::string_view text) {
  // One pass over the lower-cased text: fold or drop each character, and let runs of white
  // space become one blank between words (none at the ends).
  std::string low = lower(text);
  std::string out;
  out.reserve(low.size());
  bool blank = false;
  const char* p = low.data();
  const char* end = p + low.size();
  while (p < end) {
    const char* next = g_utf8_next_char(p);
    char32_t c = g_utf8_get_char(p);
    char32_t f = fold_pt(c);
    if (is_space(c)) {
      blank = !out.empty();
    } else if (f != 0) {
      if (blank) out.push_back(' ');
      blank = false;
      if (f == c) {
        out.append(p, static_cast<size_t>(next - p));
      } else {
        out.push_back(static_cast<char>(f));  // the folded letters are ASCII
      }
    }
    p = next;
  }
  return out;
}

bool normalized_equals(std::string_view text, std::string_view normalized) {
  // ASCII is lowered and folded one character at a time, so a difference found in an ASCII
  // prefix is final; anything else takes the whole normalisation.
  size_t j = 0;
  bool blank = false, any = false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == 0) return normalize_pt(text) == normalized;
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      blank = any;
      continue;
    }
    if (fold_pt(c) == 0) continue;
    if (blank) {
      if (j >= normalized.size() || normalized[j] != ' ') return false;
      ++j;
      blank = false;
    }
    char low = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    if (j >= normalized.size() || normalized[j] != low) return false;
    ++j;
    any = true;
  }
  return j == normalized.size();
}

}  // namespace cantrela::db::songs
