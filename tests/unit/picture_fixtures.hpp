#pragma once
// Picture files for the tests, made here (no sample file): real pictures of each type, pictures
// whose header claims more than their bytes hold, and JPEGs that repeat a scan.
#include <gtest/gtest.h>
#include <stdio.h>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace cantrela::testing {

inline void append_to(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<char*>(data), static_cast<size_t>(size));
}

// A real PNG of w × h pixels, a gradient so that it does not compress to nothing.
inline std::string png_picture(int w, int h) {
  std::string pixels(static_cast<size_t>(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<char>(x * 255 / w);
      p[1] = static_cast<char>(y * 255 / h);
      p[2] = static_cast<char>((x + y) % 256);
    }
  std::string out;
  stbi_write_png_to_func(append_to, &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

// A real JPEG of w × h, a gradient.
inline std::string jpeg_picture(int w, int h) {
  std::string pixels(static_cast<size_t>(w) * h * 3, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>((i / 3 % w) * 255 / w);
  std::string out;
  stbi_write_jpg_to_func(append_to, &out, w, h, 3, pixels.data(), 90);
  return out;
}

// A real WebP of w × h made by libwebp, a gradient.
inline std::string webp_picture(int w, int h, bool lossless) {
  std::string pixels(static_cast<size_t>(w) * h * 3, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>((i / 3 % w) * 255 / w);
  const auto* rgb = reinterpret_cast<const uint8_t*>(pixels.data());
  uint8_t* out = nullptr;
  size_t size = lossless ? WebPEncodeLosslessRGB(rgb, w, h, w * 3, &out) : WebPEncodeRGB(rgb, w, h, w * 3, 80, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

// A real picture of the type the name's extension says.
inline std::string picture_for(const std::string& name, int w = 32, int h = 24) {
  std::string low;
  for (char c : name) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (low.ends_with(".png")) return png_picture(w, h);
  if (low.ends_with(".webp")) return webp_picture(w, h, false);
  return jpeg_picture(w, h);
}

inline std::string le_bytes(uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  return out;
}

inline std::string riff_webp(const std::string& chunks) {
  return "RIFF" + le_bytes(static_cast<uint32_t>(chunks.size() + 4), 4) + "WEBP" + chunks;
}

inline std::string webp_chunk(const std::string& tag, const std::string& data) {
  return tag + le_bytes(static_cast<uint32_t>(data.size()), 4) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// The first bytes of a WebP file of w × h whose first chunk is `chunk` ("VP8 ", "VP8L" or
// "VP8X"); its picture data is missing, so only its header can be read.
inline std::string webp_header(const std::string& chunk, uint32_t w, uint32_t h) {
  if (chunk == "VP8X")
    return riff_webp(webp_chunk("VP8X", std::string(4, '\0') + le_bytes(w - 1, 3) + le_bytes(h - 1, 3)) +
                     std::string(32, '\0'));
  std::string data;
  if (chunk == "VP8 ") data = std::string("\x30\x01\x00\x9d\x01\x2a", 6) + le_bytes(w, 2) + le_bytes(h, 2);
  if (chunk == "VP8L") data = "\x2f" + le_bytes((w - 1) | (h - 1) << 14, 4) + std::string(5, '\0');
  return riff_webp(webp_chunk(chunk, data + std::string(32, '\0')));
}

// An animated WebP's header (canvas w × h) without its frames: only its header can be read.
inline std::string animated_webp(uint32_t w, uint32_t h) {
  return riff_webp(webp_chunk("VP8X", std::string("\x02\0\0\0", 4) + le_bytes(w - 1, 3) + le_bytes(h - 1, 3)) +
                   webp_chunk("ANIM", std::string(6, '\0')));
}

// An animated WebP of w × h whose frames are the still WebP files `frames` (each at the canvas'
// corner, shown 100 ms).
inline std::string animated_webp(uint32_t w, uint32_t h, const std::vector<std::string>& frames) {
  std::string chunks = webp_chunk("VP8X", std::string("\x02\0\0\0", 4) + le_bytes(w - 1, 3) + le_bytes(h - 1, 3)) +
                       webp_chunk("ANIM", std::string(6, '\0'));
  auto byte = [](const std::string& b, size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[i])); };
  for (const std::string& still : frames) {
    // The still's own chunk (after "RIFF", its size and "WEBP"), with the frame's place and size.
    uint32_t fw = w, fh = h;
    if (still.compare(12, 4, "VP8L") == 0) {
      const uint32_t bits = byte(still, 21) | byte(still, 22) << 8 | byte(still, 23) << 16 | byte(still, 24) << 24;
      fw = (bits & 0x3fff) + 1;
      fh = (bits >> 14 & 0x3fff) + 1;
    } else if (still.compare(12, 4, "VP8 ") == 0) {
      fw = (byte(still, 26) | byte(still, 27) << 8) & 0x3fff;
      fh = (byte(still, 28) | byte(still, 29) << 8) & 0x3fff;
    }
    chunks += webp_chunk("ANMF", std::string(6, '\0') + le_bytes(fw - 1, 3) + le_bytes(fh - 1, 3) + le_bytes(100, 3) +
                                     std::string(1, '\0') + still.substr(12));
  }
  return riff_webp(chunks);
}

// The bits of a lossless WebP written by hand, least significant first.
class WebpBits {
 public:
  // The header of a picture of w × h without alpha.
  WebpBits(uint32_t w, uint32_t h) {
    put(w - 1, 14);
    put(h - 1, 14);
    put(0, 4);  // no alpha, version 0
  }
  void put(uint32_t v, int bits) {
    for (int i = 0; i < bits; ++i) {
      acc_ |= static_cast<uint64_t>(v >> i & 1) << n_;
      if (++n_ == 8) {
        data_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  // A code of one eight-bit symbol.
  void simple_code(uint32_t symbol) {
    put(1, 1);
    put(0, 1);
    put(1, 1);
    put(symbol, 8);
  }
  std::string file() {
    if (n_) data_.push_back(static_cast<char>(acc_));
    n_ = 0;
    return riff_webp(webp_chunk("VP8L", data_));
  }

 private:
  std::string data_ = std::string(1, '\x2f');
  uint64_t acc_ = 0;
  int n_ = 0;
};

// A lossless WebP of w × h in one colour written by hand: every code has a single symbol, so a
// pixel takes no bits and the file a few bytes whatever its size, yet it decodes whole.
inline std::string flat_lossless_webp(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  WebpBits bits(w, h);
  bits.put(0, 1);  // no transform
  bits.put(0, 1);  // no colour cache
  bits.put(0, 1);  // one set of codes
  for (uint32_t symbol : {static_cast<uint32_t>(g), static_cast<uint32_t>(r), static_cast<uint32_t>(b), 255u, 0u}) {
    bits.simple_code(symbol);
  }
  return bits.file();
}

// A lossless WebP of w × h written by hand whose pixels are spread over `groups` sets of codes
// (one set per 4 × 4 block, in turn, the last block taking the last set): each set costs the file
// a few bytes and the decoder its own tables, so 65,536 of them fit in 600 KB and would make it
// hold hundreds of megabytes.
inline std::string webp_with_code_groups(uint32_t w, uint32_t h, uint32_t groups) {
  WebpBits bits(w, h);
  auto put = [&](uint32_t v, int n) { bits.put(v, n); };
  auto every_byte = [&] {  // a code of the 256 byte values, eight bits each
    put(0, 1);
    put(8, 4);  // twelve code-length codes, of which only the one for length 8 is used
    for (int i = 0; i < 12; ++i) put(i == 11 ? 1 : 0, 3);
    put(1, 1);    // a last symbol is given:
    put(3, 3);    // in eight bits,
    put(254, 8);  // the 256th
  };
  auto reversed = [](uint32_t byte) {  // a code read from its first bit
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) r |= (byte >> i & 1) << (7 - i);
    return r;
  };
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(1, 1);  // sets of codes by block,
  put(0, 3);  // of 4 × 4 pixels: the blocks' picture, its set numbers in green and red
  put(0, 1);
  every_byte();
  every_byte();
  bits.simple_code(0);
  bits.simple_code(0);
  bits.simple_code(0);
  const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t set = i + 1 == blocks ? groups - 1 : i % groups;
    put(reversed(set & 0xff), 8);
    put(reversed(set >> 8), 8);
  }
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t symbol : {100u, 200u, 50u, 255u, 0u}) bits.simple_code(symbol);  // green, red, blue, alpha, distance
  return bits.file();
}

inline std::string webp_with_code_groups(uint32_t side, uint32_t groups) {
  return webp_with_code_groups(side, side, groups);
}

inline std::string be16(unsigned v) { return {static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)}; }

inline std::string jpeg_marker(int code, const std::string& body) {
  return std::string{'\xff', static_cast<char>(code)} + be16(static_cast<unsigned>(body.size() + 2)) + body;
}

// A grey baseline JPEG of w × h built by hand: Huffman tables of one code each (difference 0,
// end of block), so every 8 × 8 block is two zero bits and the file a fraction of its claim, yet
// wholly decodable.
inline std::string flat_jpeg(unsigned w, unsigned h) {
  const std::string one_code = std::string(1, '\1') + std::string(15, '\0') + std::string(1, '\0');
  std::string out = "\xff\xd8";
  out += jpeg_marker(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  out += jpeg_marker(0xc0, std::string(1, '\x08') + be16(h) + be16(w) + std::string("\x01\x01\x11\x00", 4));
  out += jpeg_marker(0xc4, std::string(1, '\x00') + one_code);
  out += jpeg_marker(0xc4, std::string(1, '\x10') + one_code);
  out += jpeg_marker(0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6));
  size_t blocks = static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8);
  out += std::string((blocks * 2 + 7) / 8, '\0');
  return out + "\xff\xd9";
}

// Entropy-coded bits, most significant first, with the 0xff bytes stuffed.
class JpegBits {
 public:
  void put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | (v >> i & 1));
      if (++n_ == 8) flush();
    }
  }
  std::string finish() {
    while (n_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  void flush() {
    out_.push_back(static_cast<char>(acc_));
    if (acc_ == 0xff) out_.push_back('\0');
    acc_ = 0;
    n_ = 0;
  }
  std::string out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// A grey progressive JPEG of w × h built by hand: one DC scan, then `ac_scans` scans of the
// whole spectrum that each walk every block again (runs of empty blocks, a few bytes a scan).
// Its grey is not the middle grey of a picture that is not decoded.
inline std::string flat_progressive_jpeg(unsigned w, unsigned h, int ac_scans) {
  const size_t blocks = static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8);
  std::string out = "\xff\xd8";
  out += jpeg_marker(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  out += jpeg_marker(0xc2, std::string(1, '\x08') + be16(h) + be16(w) + std::string("\x01\x01\x11\x00", 4));
  // DC: difference 0 is "0", a difference of 9 bits "10".
  out += jpeg_marker(0xc4, std::string("\x00\x01\x01", 3) + std::string(14, '\0') + std::string("\x00\x09", 2));
  JpegBits dc;
  dc.put(0b10, 2);
  dc.put(255, 9);  // -256: the first block darker, the rest the same
  for (size_t i = 1; i < blocks; ++i) dc.put(0, 1);
  out += jpeg_marker(0xda, std::string("\x01\x01\x00\x00\x00\x00", 6)) + dc.finish();
  // AC: the fifteen runs of empty blocks, 2^r of them and r more bits, each a 4-bit code.
  std::string runs;
  for (int r = 0; r < 15; ++r) runs.push_back(static_cast<char>(r << 4));
  out += jpeg_marker(0xc4, std::string(1, '\x10') + std::string(3, '\0') + std::string(1, '\x0f') +
                               std::string(12, '\0') + runs);
  JpegBits ac;
  for (size_t left = blocks; left > 0;) {
    const size_t run = std::min<size_t>(left, 32767);
    int r = 0;
    while ((size_t{2} << r) <= run) ++r;
    ac.put(static_cast<uint32_t>(r), 4);
    ac.put(static_cast<uint32_t>(run - (size_t{1} << r)), r);
    left -= run;
  }
  const std::string scan = jpeg_marker(0xda, std::string("\x01\x01\x00\x01\x3f\x00", 6)) + ac.finish();
  for (int i = 0; i < ac_scans; ++i) out += scan;
  return out + "\xff\xd9";
}

struct JpegOptions {
  int components = 1;       // 1 grey, 3 colour
  bool subsampled = true;   // colour at 4:2:0, else 4:4:4
  bool progressive = true;  // else one scan per component
  bool arithmetic = false;  // arithmetic coding instead of Huffman
};

// A JPEG of w × h in one colour made by libjpeg.
inline std::string libjpeg_picture(unsigned w, unsigned h, JpegOptions o = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (o.components == 3 && !o.subsampled) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  jpeg_scan_info scans[4];
  if (o.progressive) {
    jpeg_simple_progression(&c);
  } else {
    for (int i = 0; i < o.components; ++i) scans[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
    c.scan_info = scans;
    c.num_scans = o.components;
  }
  c.arith_code = o.arithmetic;
  jpeg_start_compress(&c, TRUE);
  std::string row(static_cast<size_t>(w) * o.components, '\x70');
  JSAMPROW p = reinterpret_cast<JSAMPROW>(row.data());
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &p, 1);
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  jpeg_destroy_compress(&c);
  return out;
}

// The JPEG with one of its scans (with the tables written before it) repeated `times` more
// times right after itself: `last` the last scan, else the first.
inline std::string with_repeated_scan(const std::string& jpeg, int times, bool last = true) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  std::vector<std::pair<size_t, size_t>> groups;  // each scan with the tables before it
  size_t i = 2, group = 0;
  while (i + 2 <= jpeg.size() && byte(i + 1) != 0xd9) {
    const size_t length = static_cast<size_t>(byte(i + 2)) << 8 | byte(i + 3);
    const bool scan = byte(i + 1) == 0xda;
    // The first group begins after the frame header.
    if (byte(i + 1) >= 0xc0 && byte(i + 1) <= 0xcf && byte(i + 1) != 0xc4 && byte(i + 1) != 0xcc)
      group = i + 2 + length;
    i += 2 + length;
    if (!scan) continue;
    while (i + 1 < jpeg.size() && !(byte(i) == 0xff && byte(i + 1) != 0 && (byte(i + 1) < 0xd0 || byte(i + 1) > 0xd7)))
      ++i;
    groups.emplace_back(group, i);
    group = i;
  }
  EXPECT_FALSE(groups.empty());
  auto [from, to] = last ? groups.back() : groups.front();
  std::string out = jpeg.substr(0, to);
  for (int k = 0; k < times; ++k) out += jpeg.substr(from, to - from);
  return out + jpeg.substr(to);
}

// A PNG of w × h black pixels of one bit, written row by row: a few hundred kilobytes whatever
// it claims, and every byte real, so a decoder that took it on would fill w × h pixels.
inline void write_png_bomb(const std::string& path, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::string row((w + 7) / 8, '\0');
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A memory figure of /proc/self/status ("VmHWM:", the peak since the last reset; "VmRSS:", now),
// in bytes.
inline uint64_t memory_figure(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  return 0;
}

inline uint64_t peak_memory() { return memory_figure("VmHWM:"); }
inline uint64_t resident_memory() { return memory_figure("VmRSS:"); }

inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The processor time the process (RUSAGE_SELF) or its ended children (RUSAGE_CHILDREN) used,
// in seconds.
inline double cpu_seconds(int who = RUSAGE_SELF) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The largest peak resident memory of any child process ended so far, in megabytes.
inline long largest_child_mb() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss / 1000;
}

}  // namespace cantrela::testing
