#pragma once
// Files written whole: under a temporary name in the same folder, flushed, then renamed, so a
// reader (or the next start) never finds half a file.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cantrela {

// realpath(3): the path with every link, "." and ".." resolved; or the system's error text.
Result<std::string> canonical_path(const std::string& path);

// Whether `path` is `folder` itself or lies below it, whole components compared (both as
// canonical_path gives them).
bool inside_folder(std::string_view path, std::string_view folder);

// Why read_whole_file gave up, beside its text.
enum class ReadFault { system, not_regular, too_large };

// The whole file, or the system's text. A final link is not followed ("Too many levels of
// symbolic links"), and anything but a regular file is refused ("Is a directory", "Invalid
// argument") without waiting on it; both are `not_regular`. With `max_bytes`, a larger file is
// refused ("File too large").
Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes = std::nullopt,
                                    ReadFault* fault = nullptr);

// Replaces `path` with `bytes`; the error is the system's text of the failed step. Without
// `exact_mode` the new file gets the usual permissions (0666 less the umask).
Status write_file_atomically(const std::string& path, std::string_view bytes,
                             std::optional<mode_t> exact_mode = std::nullopt);

// A copy of `from` (bytes and permission bits) at `to`, written as above and streamed in small
// pieces, so a large file never sits in memory. Links leading to `from` are followed; what they
// lead to must be a regular file. With `max_bytes`, a larger file is refused ("File too large").
Status copy_file_atomically(const std::string& from, const std::string& to,
                            std::optional<uint64_t> max_bytes = std::nullopt);

// The name a file of one of the temporary names the two above write under stands for ("a.png"
// for "a.png.tmp-0123456789abcdef": what a process killed in the middle of that write left
// behind); nothing for any other name.
std::optional<std::string_view> temporary_target(std::string_view name);

}  // namespace cantrela
