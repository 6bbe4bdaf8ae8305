#pragma once
// Small copies of the gallery's pictures for its grid: decoded once, shrunk and kept as JPEG
// files under "<data folder>/thumbnails", so that the page never decodes a whole photograph to
// draw a 150-pixel square.
#include <functional>
#include <string>

#include "base/result.hpp"

namespace cantrela::images {

// The thumbnail of `path`, a picture inside the data folder, given to `done`: made on the first
// request and then reused while the picture keeps its size and time of change. At once when it
// is made already or the request is refused; otherwise from the thumbnail makers' own threads,
// never holding the caller's meanwhile, requests for the same picture sharing one decode. The
// picture is read only as the type its name declares. A picture above the size limit, the pixel
// budget, the memory or the decoding work it may take gets a grey square; an animated WebP is its
// own thumbnail when it is small, else the square. A path outside the data folder, or not a
// regular picture file, is refused, and so is a picture that cannot be read as its own type.
void thumbnail(const std::string& path, std::function<void(Result<std::string>)> done);

}  // namespace cantrela::images
