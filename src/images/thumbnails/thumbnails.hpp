#pragma once
// Small copies of the gallery's pictures for its grid: decoded once, shrunk and kept as JPEG
// files under "<data folder>/thumbnails", so that the page never decodes a whole photograph to
// draw a 150-pixel square.
#include <functional>
#include <string>

#include "base/result.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// The thumbnail of `path`, a picture inside the data folder, given to `done`: made on the first
// request and then reused while the picture keeps its size and time of change. At once when it
// is made already or the request is refused; otherwise from the thumbnail makers' own threads,
// never holding the caller's meanwhile, requests for the same picture sharing one decode, and
// every one answered, a failure inside the decode included. The picture is read as the type its
// first bytes show (an animation from its first frame). A picture above the size limit, the pixel
// budget, the memory or the decoding work it may take gets a grey square. A name that is not a
// picture's, a path outside the data folder, or not a regular picture file is refused, and so is
// a picture that cannot be read as any of the three types.
void thumbnail(const std::string& path, std::function<void(Result<std::string>)> done);

// For tests: decodes in place of the pictures' own decoders while set (not while thumbnails are
// being made).
void set_thumbnail_decoder_for_tests(std::function<Made(const std::string&)> decoder);

}  // namespace cantrela::images
