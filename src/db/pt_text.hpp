#pragma once
// The Portuguese text forms the song search compares titles in: lower case, the accents of the
// Portuguese letters folded, some punctuation removed.
#include <string>
#include <string_view>

namespace cantrela::db::songs {

// Comparison form of a title: lower case, accents of the Portuguese letters folded, some
// punctuation removed, white space runs made one blank.
std::string normalize_pt(std::string_view text);

// Whether normalize_pt(text) equals `normalized` (itself a normalize_pt result), reading `text`
// only as far as its first difference.
bool normalized_equals(std::string_view text, std::string_view normalized);

}  // namespace cantrela::db::songs
