#pragma once
// Where the thumbnails are kept: "<data folder>/thumbnails", one JPEG file a picture, named from
// the picture's canonical path, size and time of change, so a changed picture gets a new one.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cantrela::images {

// The thumbnail's file name of the picture at `real` (canonical) whose status is `st`.
std::string thumbnail_name(const std::string& real, const struct stat& st);

// Whether a name is one thumbnail_name makes ("<16 hex>.jpg").
bool is_thumbnail_name(std::string_view name);

// The thumbnails folder of the data folder `root`: only a real folder is used (never what a
// link under that name leads to). Missing is no error unless `create`.
Result<std::string> thumbnails_dir(const std::string& root, bool create);

// Whether a thumbnail stands made at `file`.
bool thumbnail_made(const std::string& file);

// Removes the thumbnail of the picture at `path` (called before the picture itself goes).
void remove_thumbnail_of(const std::string& path);

}  // namespace cantrela::images
