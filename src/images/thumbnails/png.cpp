#include "images/thumbnails/png.hpp"

#include <png.h>
#include <setjmp.h>

#include <string>
#include <vector>

namespace cantrela::images {
namespace {

// libpng's reader of one file, up to its header; a failure jumps back to the caller's setjmp
// with its text in `why`.
struct PngReader {
  std::string why;
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit PngReader(FILE* file) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, failed, [](png_structp, png_const_charp) {});
    if (png) info = png_create_info_struct(png);
    if (!info) return;
    png_init_io(png, file);
    // Compressed text and colour profiles are not needed for a thumbnail: never inflated.
    static const png_byte skipped[] = "iCCP\0iTXt\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 3);
  }
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const { return info != nullptr; }

  static void failed(png_structp png, png_const_charp message) {
    // Into the reader's text: no object of the caller's frame is left behind by the jump.
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
  }
};

// Eight-bit RGB whatever is stored; an alpha channel's colour only.
bool read_as_rgb(png_structp png, png_infop info) {
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  return png_get_channels(png, info) == 3 && png_get_bit_depth(png, info) == 8;
}

// Every row into the shrinker; an interlaced picture's seven passes as they are stored, each
// pixel summed where it belongs, so the whole picture is never held. The row lives in the
// caller's frame: a failure may jump out of here.
void shrink_rows(png_structp png, png_uint_32 w, png_uint_32 h, bool interlaced, Shrinker& shrink,
                 std::vector<unsigned char>& row) {
  row.resize(static_cast<size_t>(w) * 3);
  if (!interlaced) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      shrink.add(static_cast<int>(y), row.data(), static_cast<int>(w));
    }
    return;
  }
  for (int pass = 0; pass < 7; ++pass) {
    png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
    if (cols == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, row.data(), nullptr);
      shrink.add(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)), row.data(), static_cast<int>(cols),
                 static_cast<int>(PNG_COL_FROM_PASS_COL(0, pass)), 1 << PNG_PASS_COL_SHIFT(pass));
    }
  }
}

}  // namespace

Made make_png(FILE* file) {
  PngReader reader(file);
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row;
  if (!reader.ready()) return err("falha ao iniciar o leitor de PNG");
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png))) return err(reader.why);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (!shrink.plan(w, h)) return placeholder();
  if (!read_as_rgb(png, info)) return err("PNG de formato inesperado");
  // The reader's own rows (the stored one, the one before it, the widest transformed one).
  const size_t working = static_cast<size_t>(w) * 8 * 3 + (1u << 20);
  if (!share.take(working + static_cast<size_t>(w) * 3 + shrink.bytes(static_cast<int>(w), static_cast<int>(h)))) {
    return placeholder();
  }
  shrink.start(static_cast<int>(w), static_cast<int>(h));
  shrink_rows(png, w, h, interlace == PNG_INTERLACE_ADAM7, shrink, row);
  return shrink.finish();
}

std::optional<PictureSize> png_size(FILE* file) {
  PngReader reader(file);
  if (!reader.ready()) return std::nullopt;
  if (setjmp(png_jmpbuf(reader.png))) return std::nullopt;
  png_read_info(reader.png, reader.info);
  return PictureSize{png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info)};
}

}  // namespace cantrela::images
