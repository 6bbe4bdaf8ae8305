#pragma once
// Pictures kept as plain files in the data folder: the gallery in images/, the projection
// backgrounds in backgrounds/ and the one clock background clock-bg.<ext>. The folders are the
// whole state. A chosen file is opened once and copied as it is, at most 20 MiB of it; the copy
// is kept only once its own header shows a JPEG, PNG or WebP (by its bytes, whatever its suffix)
// within the pixel budget, and an animation's every frame has decoded within what a still frame
// of its size may take: the pages decode a picture whole.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace cantrela::images {

struct ImageInfo {
  std::string filename;
  std::string path;
  uint64_t size = 0;  // the folder entry's own length (a link's, for a link)
};

Json to_json(const ImageInfo& info);
Json to_json(const std::vector<ImageInfo>& gallery);

// "<data folder>/images", created with its parents when missing.
Result<std::string> get_images_dir();

// The gallery sorted by the names' bytes.
Result<std::vector<ImageInfo>> list_images_sync();

// Copies each path into the gallery under a new name, stopping at the first failure (earlier
// copies stay, the failing one leaves nothing); then the gallery.
Result<std::vector<ImageInfo>> import_images(const std::vector<std::string>& paths);

// Removes one gallery file (never a folder, never anything outside images/); then the gallery.
// A name that does not exist is no error.
Result<std::vector<ImageInfo>> delete_image(const std::string& filename);

// A copy under backgrounds/ with a new name; its absolute path. Earlier ones stay.
Result<std::string> save_projection_background(const std::string& path);

// Makes the picture the clock background clock-bg.<ext>; its absolute path. The old picture
// goes only once the new one is in place.
Result<std::string> save_clock_background(const std::string& path);

// Removes clock-bg.{jpg,jpeg,png,webp} from `dir`, stopping at the first removal that fails.
Status delete_clock_background_sync(const std::string& dir);

// The same on the data folder.
Status delete_clock_background();

}  // namespace cantrela::images
