// Pictures that would stall or swell the program: decoding work and memory bounded per picture,
// thumbnails that never hold a worker, and pixel counts refused where pictures come in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "base/panic.hpp"
#include "images/formats.hpp"
#include "images/images.hpp"
#include "images/leftovers.hpp"
#include "images/pictures.hpp"
#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"
#include "images/thumbnails/thumbnails.hpp"
#include "support/test_app.hpp"
#include "unit/picture_fixtures.hpp"

using namespace cantrela;
using namespace cantrela::testing;
namespace fs = std::filesystem;

namespace {

class PictureBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(images());
    fs::create_directories(src());
  }
  // After every test: no temporary file of a copy anywhere in the data folder.
  void TearDown() override {
    for (const auto& e : fs::recursive_directory_iterator(home.app_dir())) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }

  std::string images() const { return home.app_dir() + "/images"; }
  std::string src() const { return home.path() + "/fotos"; }

  std::string in_gallery(const std::string& name, const std::string& bytes) {
    write_file(images() + "/" + name, bytes);
    return images() + "/" + name;
  }

  // Whether a thumbnail is the grey square of a picture that was not decoded (or not whole).
  static bool grey_square(const std::string& file) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load(file.c_str(), &w, &h, &n, 3), stbi_image_free);
    if (!px || w != images::kThumbnailSide || h != images::kThumbnailSide) return false;
    auto [lo, hi] = std::minmax_element(px.get(), px.get() + static_cast<size_t>(w) * h * 3);
    return *lo >= 126 && *hi <= 130;
  }

  TempHome home;
  TestApp t;
};

// Requests sent without waiting, their replies counted as they come (kept for replies that come
// after a failed test has ended).
class Pending {
 public:
  void send(TestApp& t, const std::string& cmd, Json args) {
    {
      std::lock_guard<std::mutex> lock(s_->m);
      ++s_->sent;
    }
    t.dispatcher.handle(cmd, std::move(args), [s = s_](Reply r) {
      std::lock_guard<std::mutex> lock(s->m);
      s->replies.push_back(std::move(r));
    });
  }
  size_t answered() const {
    std::lock_guard<std::mutex> lock(s_->m);
    return s_->replies.size();
  }
  // Every reply, once all have come (a limit only catches a hang).
  std::vector<Reply> all() const {
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard<std::mutex> lock(s_->m);
        if (s_->replies.size() == s_->sent) return s_->replies;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "not every reply came";
    return {};
  }

 private:
  struct State {
    std::mutex m;
    size_t sent = 0;
    std::vector<Reply> replies;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace

// One picture at a time, with the processor time and the memory its thumbnail took.
TEST_F(PictureBounds, DecodingWorkAndMemoryAreBoundedPerPicture) {
  const std::string grey = libjpeg_picture(4000, 4000);
  const std::string grey_arith = libjpeg_picture(4000, 4000, {.arithmetic = true});
  struct Case {
    std::string name, bytes;
    bool decoded;  // else the grey square
  } cases[] = {
      {"progressive.jpg", grey, true},
      // The last scan repeated: the decoder only warns, and walks the whole picture each time.
      {"repeated-1000.jpg", with_repeated_scan(grey, 1000), false},
      {"repeated-10000.jpg", with_repeated_scan(grey, 10000), false},
      {"repeated-arithmetic-1000.jpg", with_repeated_scan(grey_arith, 1000), false},
      {"repeated-arithmetic-10000.jpg", with_repeated_scan(grey_arith, 10000), false},
      // Scans that repeat without a warning: the whole spectrum again and again.
      {"whole-spectrum-1000.jpg", flat_progressive_jpeg(4000, 4000, 1000), false},
      {"whole-spectrum-8.jpg", flat_progressive_jpeg(4000, 4000, 8), true},
      // One scan per colour, the last one repeated.
      {"sequential-repeated.jpg",
       with_repeated_scan(libjpeg_picture(2000, 2000, {.components = 3, .progressive = false}), 1000), false},
      {"colour-progressive.jpg", libjpeg_picture(4000, 3000, {.components = 3}), true},
      {"colour-progressive-arithmetic.jpg", libjpeg_picture(4000, 3000, {.components = 3, .arithmetic = true}), true},
      {"phone-8000x6000.jpg", libjpeg_picture(8000, 6000, {.components = 3}), true},
      {"camera-6000x4000-444.jpg", libjpeg_picture(6000, 4000, {.components = 3, .subsampled = false}), true},
      {"lossless-11000.webp", flat_lossless_webp(11000, 11000, 200, 100, 50), false},
      {"lossless-4000.webp", flat_lossless_webp(4000, 4000, 200, 100, 50), true},
      {"code-groups-65536.webp", webp_with_code_groups(1024, 65536), false},
      {"code-groups-16.webp", webp_with_code_groups(1024, 16), true},
      {"lossy-4000x3000.webp", webp_picture(4000, 3000, false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = in_gallery(c.name, c.bytes);
    // What the last decode freed, handed back first (the makers do it once idle).
    ::malloc_trim(0);
    reset_peak_memory();
    const uint64_t before = resident_memory();
    const double cpu = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
    std::string thumb = t.ok("image_thumbnail", {{"path", path}});
    const double spent = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - cpu;
    const double grew = (static_cast<double>(peak_memory()) - static_cast<double>(before)) / 1e6;
    EXPECT_EQ(grey_square(thumb), !c.decoded) << thumb;
    // A WebP decodes in a child process: its own peak, the largest of the children's so far.
    std::printf("[figures] %-34s %8.0f KB  %6.2f s CPU  peak +%5.0f MB%s  %s\n", c.name.c_str(),
                c.bytes.size() / 1024.0, spent, std::max(0.0, grew),
                c.name.ends_with(".webp") ? (", children at most " + std::to_string(largest_child_mb()) + " MB").c_str()
                                          : "",
                c.decoded ? "decoded" : "grey square");
  }
}

TEST_F(PictureBounds, ThumbnailsBeingMadeHoldNoWorker) {
  // Twelve pictures whose decodes take the whole allowance each, so they are made one after
  // another; asked for six times each, more requests than the pool has workers.
  const std::string costly = flat_progressive_jpeg(8000, 8000, 1000);
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(in_gallery("repetida-" + std::to_string(i) + ".jpg", costly));
  Pending thumbnails;
  for (int round = 0; round < 6; ++round)
    for (const auto& p : paths) thumbnails.send(t, "image_thumbnail", {{"path", p}});

  // Commands of the pool answer while the thumbnails are still being made.
  const std::string nova = src() + "/nova.png";
  write_file(nova, png_picture(64, 48));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(t.ok("import_images", {{"paths", {nova}}}).size(), paths.size() + i + 1);
    EXPECT_EQ(t.ok("get_cached_audio_path", {{"audioUrl", "http://127.0.0.1:9/hino.mp3"}}), nullptr);
    EXPECT_LT(thumbnails.answered(), 72u) << "answered only after every thumbnail was made";
  }
  std::set<std::string> made;
  for (const Reply& r : thumbnails.all()) {
    ASSERT_TRUE(r.ok) << r.error;
    made.insert(r.value.get<std::string>());
  }
  ASSERT_EQ(made.size(), 12u);
  for (const auto& file : made) EXPECT_TRUE(grey_square(file)) << file;
}

TEST_F(PictureBounds, RequestsForOnePictureShareOneDecode) {
  const std::string path = in_gallery("repetida.jpg", flat_progressive_jpeg(8000, 8000, 1000));
  // Every file the makers put into place in the thumbnails folder.
  fs::create_directories(home.app_dir() + "/thumbnails");
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (home.app_dir() + "/thumbnails").c_str(), IN_MOVED_TO), 0);

  Pending asked;
  for (int i = 0; i < 16; ++i) asked.send(t, "image_thumbnail", {{"path", path}});
  std::set<std::string> answers;
  for (const Reply& r : asked.all()) {
    ASSERT_TRUE(r.ok) << r.error;
    answers.insert(r.value.get<std::string>());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(grey_square(*answers.begin()));
  // Asked again once made: answered from the file.
  EXPECT_EQ(t.ok("image_thumbnail", {{"path", path}}), *answers.begin());

  int written = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      written += e->len > 0 && fs::path(home.app_dir() + "/thumbnails/" + e->name) == fs::path(*answers.begin());
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(written, 1) << "one decode for sixteen requests";
}

TEST_F(PictureBounds, AFailureInsideADecodeIsTheAnswerOfEveryRequestWaitingForIt) {
  const std::string path = in_gallery("a.png", png_picture(64, 48));
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string answer;
  } cases[] = {
      {"an allocation that fails", [] { throw std::bad_alloc(); }, "Erro interno: std::bad_alloc"},
      {"a failure raised on purpose", [] { fatal("decodificador quebrado"); }, "Erro interno: decodificador quebrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The decode fails only once the second request has joined the first.
    std::promise<void> joined;
    std::shared_future<void> both_waiting = joined.get_future().share();
    std::atomic<int> decodes{0};
    images::set_thumbnail_decoder_for_tests([&](const std::string&) -> images::Made {
      ++decodes;
      both_waiting.wait();
      c.fail();
      return images::placeholder();
    });
    std::promise<Result<std::string>> first, second;
    images::thumbnail(path, [&](Result<std::string> r) { first.set_value(std::move(r)); });
    images::thumbnail(path, [&](Result<std::string> r) { second.set_value(std::move(r)); });
    joined.set_value();
    for (auto* answer : {&first, &second}) {
      auto future = answer->get_future();
      ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "never answered";
      auto r = future.get();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.answer);
    }
    EXPECT_EQ(decodes, 1);
    // The entry ended with the failure: a later request decodes again.
    images::set_thumbnail_decoder_for_tests(nullptr);
    std::string thumb = t.ok("image_thumbnail", {{"path", path}});
    EXPECT_TRUE(thumb.starts_with(home.app_dir() + "/thumbnails/")) << thumb;
    EXPECT_FALSE(grey_square(thumb));
    fs::remove(thumb);
  }
}

TEST_F(PictureBounds, AFileSwappedWhileItIsTakenInIsNeverStoredUnchecked) {
  // The chosen picture and one far above the budget trade places again and again while it is
  // taken in: what is stored is always a file that was checked, here the small one.
  const std::string chosen = src() + "/escolhida.png", other = src() + "/troca.png";
  const std::string small = png_picture(64, 48);
  write_file(chosen, small);
  write_png_bomb(other, 16384, 8193);
  const std::string refusal = "Imagem muito grande: 16384 × 8193 pixels. Máximo 128 megapixels.";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, chosen.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  });
  int taken = 0, refused = 0;
  auto note = [&](bool ok, const std::string& error, const std::string& expected) {
    if (ok) {
      ++taken;
    } else {
      EXPECT_EQ(error, expected);
      ++refused;
    }
  };
  for (int i = 0; i < 3000; ++i) {
    // Now and then through the gallery, which names the path in its refusal.
    if (i % 10 == 0) {
      auto r = images::import_images({chosen});
      note(r.ok(), r ? "" : r.error(),
           "Imagem muito grande: '" + chosen + "' tem 16384 × 8193 pixels. Máximo 128 megapixels.");
    } else {
      auto r = images::save_projection_background(chosen);
      note(r.ok(), r ? "" : r.error(), refusal);
    }
  }
  stop = true;
  swapper.join();
  int stored = 0, unchecked = 0;
  for (const std::string& dir : {images(), home.app_dir() + "/backgrounds"})
    for (const auto& e : fs::directory_iterator(dir)) {
      ++stored;
      unchecked += read_file(e.path()) != small;
    }
  std::printf("[figures] %d taken, %d refused, %d stored, %d of them not the picture checked\n", taken, refused, stored,
              unchecked);
  EXPECT_EQ(unchecked, 0);
  EXPECT_EQ(stored, taken);
  EXPECT_GT(taken, 0);
  EXPECT_GT(refused, 0) << "the swap happened";
}

TEST_F(PictureBounds, PicturesAboveThePixelBudgetAreNeverTakenIn) {
  const std::string ok = src() + "/ok.png", later = src() + "/depois.png";
  write_file(ok, png_picture(64, 48));
  write_file(later, png_picture(64, 48));
  const std::string clock = t.ok("save_clock_background", {{"path", ok}});
  enum Kind { Taken, TooLarge, Unreadable, TooCostly };
  struct Case {
    std::string name;
    Kind kind;
    std::string size = "";  // the middle of the texts of one too large
  } cases[] = {
      {"bomba.png", TooLarge, "30000 × 30000 pixels"},
      {"bomba.jpg", TooLarge, "30000 × 30000 pixels"},
      {"bomba.webp", TooLarge, "30000 × 30000 pixels"},
      {"animada.webp", TooLarge, "20000 × 20000 pixels"},
      // 128 megapixels as cameras count them, the figure the texts give.
      {"limite.png", Taken},
      {"passa-do-limite.png", TooLarge, "16000 × 8001 pixels"},
      {"sem-perdas-11000.webp", Taken},
      {"texto.png", Unreadable},
      {"vazia.webp", Unreadable},
      // Each of the three named as another, as pictures saved from the web often are.
      {"png-chamada.jpg", Taken},
      {"jpeg-chamada.png", Taken},
      {"webp-chamada.jpg", Taken},
      // Animations: the page decodes every frame, each as large as the canvas.
      {"animada-leve.webp", Taken},
      {"animada-longa.webp", TooLarge, "9 quadros de 4000 × 4000 pixels"},
      {"animada-pesada.webp", TooCostly},
      {"pesada-no-segundo-quadro.webp", TooCostly},
  };
  write_png_bomb(src() + "/bomba.png", 30000, 30000);
  write_file(src() + "/bomba.jpg", flat_jpeg(30000, 30000));
  write_file(src() + "/bomba.webp", webp_header("VP8X", 30000, 30000));
  write_file(src() + "/animada.webp", animated_webp(20000, 20000));
  write_png_bomb(src() + "/limite.png", 16000, 8000);
  write_png_bomb(src() + "/passa-do-limite.png", 16000, 8001);
  write_file(src() + "/sem-perdas-11000.webp", flat_lossless_webp(11000, 11000, 1, 2, 3));
  write_file(src() + "/texto.png", "não é uma imagem");
  write_file(src() + "/vazia.webp", "");
  write_file(src() + "/png-chamada.jpg", png_picture(64, 48));
  write_file(src() + "/jpeg-chamada.png", jpeg_picture(64, 48));
  write_file(src() + "/webp-chamada.jpg", webp_picture(64, 48, false));
  const std::string plain = flat_lossless_webp(256, 1024, 10, 20, 30);
  const std::string costly = webp_with_code_groups(256, 1024, 65536);
  write_file(src() + "/animada-leve.webp", animated_webp(256, 1024, std::vector<std::string>(8, plain)));
  write_file(src() + "/animada-longa.webp",
             animated_webp(4000, 4000, std::vector<std::string>(9, flat_lossless_webp(16, 16, 1, 2, 3))));
  write_file(src() + "/animada-pesada.webp", animated_webp(256, 1024, std::vector<std::string>(8, costly)));
  write_file(src() + "/pesada-no-segundo-quadro.webp", animated_webp(256, 1024, {plain, costly, plain}));
  size_t gallery = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = src() + "/" + c.name;
    if (c.kind == Taken) {
      gallery += 1;
      Json images = t.ok("import_images", {{"paths", {path}}});
      EXPECT_EQ(images.size(), gallery);
      std::string background = t.ok("save_projection_background", {{"path", path}});
      EXPECT_EQ(read_file(background), read_file(path));
      // Stored under the name it was chosen by (the pages draw each of the three by its bytes).
      EXPECT_TRUE(background.ends_with(images::get_extension(path))) << background;
      EXPECT_EQ(t.ok("save_clock_background", {{"path", path}}),
                home.app_dir() + "/clock-bg." + images::get_extension(path));
      t.ok("save_clock_background", {{"path", ok}});
      continue;
    }
    const std::string quoted = "'" + path + "'";
    std::string named, unnamed;
    switch (c.kind) {
      case Unreadable:
        named = "Imagem ilegível: " + quoted + ". O arquivo não é um jpg, png ou webp válido.";
        unnamed = "Imagem ilegível. O arquivo não é um jpg, png ou webp válido.";
        break;
      case TooLarge:
        named = "Imagem muito grande: " + quoted + " tem " + c.size + ". Máximo 128 megapixels.";
        unnamed = "Imagem muito grande: " + c.size + ". Máximo 128 megapixels.";
        break;
      case TooCostly:
        named = "Animação pesada demais: " + quoted + ". Um de seus quadros pede memória demais para ser mostrado.";
        unnamed = "Animação pesada demais. Um de seus quadros pede memória demais para ser mostrado.";
        break;
      case Taken: break;
    }
    // The pictures before it are copied, it and those after it are not.
    EXPECT_EQ(t.error("import_images", {{"paths", {ok, path, later}}}), named);
    gallery += 1;
    EXPECT_EQ(t.ok("list_images").size(), gallery);
    const size_t backgrounds = fs::exists(home.app_dir() + "/backgrounds")
                                   ? std::distance(fs::directory_iterator(home.app_dir() + "/backgrounds"), {})
                                   : 0;
    EXPECT_EQ(t.error("save_projection_background", {{"path", path}}), unnamed);
    EXPECT_EQ(fs::exists(home.app_dir() + "/backgrounds")
                  ? static_cast<size_t>(std::distance(fs::directory_iterator(home.app_dir() + "/backgrounds"), {}))
                  : 0u,
              backgrounds);
    // The clock keeps its picture.
    EXPECT_EQ(t.error("save_clock_background", {{"path", path}}), unnamed);
    EXPECT_EQ(read_file(clock), read_file(ok));
  }
  std::vector<std::string> clock_files;
  for (const auto& e : fs::directory_iterator(home.app_dir()))
    if (e.path().filename().string().starts_with("clock-bg")) clock_files.push_back(e.path().filename());
  EXPECT_EQ(clock_files, std::vector<std::string>{"clock-bg.png"});
}
