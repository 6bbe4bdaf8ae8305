#pragma once
// Text helpers shared by every area. Unicode case and white space always go through
// GLib here, never through the C locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cantrela {

// A path as error texts and log lines show it: in double quotes, with \" \\ \n \t \r \0,
// other control characters as \u{hex} and bytes that are not UTF-8 as \xNN.
std::string quote_path(std::string_view path);

// How much of an outside value an error text quotes.
inline constexpr size_t kQuotedChars = 100;

// At most the first `max_chars` characters (code points) of UTF-8 text, then "…" when more
// followed; a character is never cut in two.
std::string clip_chars(std::string_view text, size_t max_chars = kQuotedChars);

// "<system description> (os error N)".
std::string os_error(int errnum);

// Unicode lower case of UTF-8 text (invalid bytes are replaced first).
std::string lower(std::string_view text);

// Unicode white space removed from both ends.
std::string trim(std::string_view text);
bool is_space(char32_t c);

// The words of `text` split at runs of Unicode white space, in order.
std::vector<std::string> split_words(std::string_view text);

// "*" matches any run of characters (and, with `question_mark`, "?" any one character); every
// other character matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text, bool question_mark = false);

// UTF-8 → code points (invalid bytes become U+FFFD) and back.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);

// The current UTC time, RFC 3339 with a "+00:00" offset and as many fraction digits as needed
// (none, 3, 6 or 9).
std::string now_rfc3339();

// A new version-4 UUID, lower case with hyphens.
std::string new_uuid_v4();

// Whether every character is a digit or a lower-case letter a to f (an empty text is).
bool is_lower_hex(std::string_view text);

// Whether the text is a UUID as new_uuid_v4 writes one: 36 characters, lower-case hex digits in
// groups of 8, 4, 4, 4 and 12 joined by "-".
bool is_uuid_text(std::string_view text);

}  // namespace cantrela
