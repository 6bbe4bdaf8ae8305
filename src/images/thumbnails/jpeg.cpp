#include "images/thumbnails/jpeg.hpp"

#include <stdio.h>  // before jpeglib.h, which uses FILE

#include <jerror.h>
#include <jpeglib.h>
#include <setjmp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cantrela::images {
namespace {

// libjpeg's reader of one file. A failure, or a picture that costs more than it may, jumps back
// to the caller's setjmp; the destructor then frees what the reader held.
struct JpegReader {
  // The decoder hands the progress monitor this, its first member.
  struct Work {
    jpeg_progress_mgr mgr{};
    JpegReader* reader = nullptr;
    int scan = 0;
    uint64_t blocks = 0;
    uint64_t budget = 0;
  };

  jpeg_error_mgr errors{};  // first: the decoder's failures are handed this
  jpeg_decompress_struct cinfo{};
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = {};
  bool too_costly = false;
  Work work;

  JpegReader() {
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = failed;
    // Warnings (a damaged stretch of data, drawn grey; a scan that repeats) are not printed.
    errors.output_message = [](j_common_ptr) {};
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  [[noreturn]] static void failed(j_common_ptr c) {
    JpegReader& r = *reinterpret_cast<JpegReader*>(c->err);
    c->err->format_message(c, r.text);
    // The decoder could not keep its coefficients within its share: a picture too large.
    r.too_costly = c->err->msg_code == JERR_NO_BACKING_STORE;
    longjmp(r.jump, 1);
  }

  // Each scan is charged, as it begins, the blocks it walks: what the work budget allows is
  // spent before the scan that would pass it.
  static void count_work(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* work = reinterpret_cast<Work*>(c->progress);
    if (d->input_scan_number == work->scan) return;
    work->scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i) {
      work->blocks +=
          static_cast<uint64_t>(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
    }
    if (work->blocks > work->budget) {
      work->reader->too_costly = true;
      longjmp(work->reader->jump, 1);
    }
  }

  // The work budget, once the header is read.
  void limit_work() {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
      blocks += static_cast<uint64_t>(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    }
    work.reader = this;
    work.budget = blocks * kMaxDecodePasses;
    work.mgr.progress_monitor = count_work;
    cinfo.progress = &work.mgr;
  }
};

// The decoder scales by 1/2, 1/4 or 1/8 on its own, skipping the detail it would lose: the
// smallest scale that still gives the thumbnail's size.
unsigned scale_for(const jpeg_decompress_struct& cinfo, const Shrinker& shrink) {
  unsigned scale = 8;
  while (scale > 1 && ((cinfo.image_width + scale - 1) / scale < static_cast<unsigned>(shrink.width()) ||
                       (cinfo.image_height + scale - 1) / scale < static_cast<unsigned>(shrink.height()))) {
    scale /= 2;
  }
  return scale;
}

// What the decoder itself holds: every coefficient of a progressive (or otherwise multi-scan)
// picture until its last scan, and its working rows.
size_t decoder_memory(j_decompress_ptr cinfo) {
  size_t coefficients = 0;
  if (jpeg_has_multiple_scans(cinfo)) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      coefficients += static_cast<size_t>(comp.width_in_blocks) * comp.height_in_blocks * sizeof(JBLOCK);
    }
  }
  return coefficients + static_cast<size_t>(cinfo->image_width) * cinfo->num_components * 16 + (1u << 20);
}

// Every decoded row into the shrinker; CMYK is stored inverted, as the programs that write it do.
// The rows live in the caller's frame: a failure may jump out of here.
void shrink_rows(j_decompress_ptr cinfo, Shrinker& shrink, std::vector<unsigned char>& row,
                 std::vector<unsigned char>& rgb) {
  const int w = static_cast<int>(cinfo->output_width);
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  row.resize(static_cast<size_t>(w) * cinfo->output_components);
  if (cmyk) rgb.resize(static_cast<size_t>(w) * 3);
  while (cinfo->output_scanline < cinfo->output_height) {
    int y = static_cast<int>(cinfo->output_scanline);
    JSAMPROW p = row.data();
    if (jpeg_read_scanlines(cinfo, &p, 1) != 1) break;
    if (!cmyk) {
      shrink.add(y, row.data(), w);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const unsigned char* s = &row[static_cast<size_t>(x) * 4];
      for (int k = 0; k < 3; ++k) rgb[static_cast<size_t>(x) * 3 + k] = static_cast<unsigned char>(s[k] * s[3] / 255);
    }
    shrink.add(y, rgb.data(), w);
  }
}

}  // namespace

Made make_jpeg(FILE* file) {
  JpegReader reader;
  jpeg_decompress_struct& cinfo = reader.cinfo;
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row, rgb;
  // Every object with a destructor lives outside the stretch a failure jumps across.
  if (setjmp(reader.jump)) {
    if (reader.too_costly) return placeholder();
    return err(reader.text);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!shrink.plan(cinfo.image_width, cinfo.image_height)) return placeholder();
  reader.limit_work();
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale_for(cinfo, shrink);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // What a thumbnail cannot show: smoothed colour planes, the exact transform.
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.dct_method = JDCT_IFAST;
  jpeg_calc_output_dimensions(&cinfo);
  const size_t decoder = decoder_memory(&cinfo);
  const size_t rows = static_cast<size_t>(cinfo.output_width) * (cinfo.output_components + 3);
  if (!share.take(decoder + rows + shrink.bytes(cinfo.output_width, cinfo.output_height))) return placeholder();
  // The decoder itself holds to its share: more would be a failure, answered with the square.
  cinfo.mem->max_memory_to_use = static_cast<long>(decoder);
  jpeg_start_decompress(&cinfo);
  shrink.start(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  shrink_rows(&cinfo, shrink, row, rgb);
  jpeg_destroy_decompress(&cinfo);
  return shrink.finish();
}

std::optional<PictureSize> jpeg_size(FILE* file) {
  JpegReader reader;
  if (setjmp(reader.jump)) return std::nullopt;
  jpeg_create_decompress(&reader.cinfo);
  jpeg_stdio_src(&reader.cinfo, file);
  jpeg_read_header(&reader.cinfo, TRUE);
  return PictureSize{reader.cinfo.image_width, reader.cinfo.image_height};
}

}  // namespace cantrela::images
