// Gallery, projection backgrounds and clock background, through the commands, on real files in
// a temporary HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "images/formats.hpp"
#include "images/images.hpp"
#include "images/leftovers.hpp"
#include "images/limits.hpp"
#include "images/pictures.hpp"
#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"
#include "support/test_app.hpp"
#include "unit/picture_fixtures.hpp"

using namespace cantrela;
using cantrela::testing::read_file;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
using cantrela::testing::write_file;
using namespace cantrela::testing;
namespace fs = std::filesystem;

namespace {

const std::regex kStoredName("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.([a-z]+)");

class Images : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(src()); }

  // After every test: no temporary file of a copy anywhere in the data folder.
  void TearDown() override {
    for (const auto& e : fs::recursive_directory_iterator(home.app_dir())) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }

  std::string src() const { return home.path() + "/fotos"; }
  std::string images() const { return home.app_dir() + "/images"; }

  // A source picture: a real one of the type its name says unless its bytes are given.
  std::string picture(const std::string& name, const std::string& bytes = "") {
    std::string p = src() + "/" + name;
    write_file(p, bytes.empty() ? picture_for(name) : bytes);
    return p;
  }

  // A real source picture padded to exactly `size` bytes (sparse).
  std::string sized(const std::string& name, off_t size) {
    std::string p = picture(name);
    EXPECT_EQ(::truncate(p.c_str(), size), 0);
    return p;
  }

  void in_gallery(const std::string& name, const std::string& bytes = "x") {
    fs::create_directories(images());
    write_file(images() + "/" + name, bytes);
  }

  std::vector<std::string> names(const Json& gallery) {
    std::vector<std::string> out;
    for (const auto& i : gallery) out.push_back(i["filename"]);
    return out;
  }

  std::vector<std::string> clock_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(home.app_dir())) {
      std::string n = e.path().filename();
      if (n.starts_with("clock-bg")) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TempHome home;
  TestApp t;
};

TEST(ImageNames, ExtensionAndFormatTest) {
  struct Case {
    std::string path;
    std::string extension;
    bool valid;
  } cases[] = {
      {"/f/Foto.JPG", "jpg", true},
      {"/f/a.jpeg", "jpeg", true},
      {"/f/a.WebP", "webp", true},
      {"/f/a.tar.PNG", "png", true},
      {"/f/.png", "jpg", true},  // a name that only begins with the dot has no extension
      {"/f/..png", "png", true},
      {"/f/a.gif", "gif", false},
      {"/f/a.png.gif", "gif", false},
      {"/f/png", "jpg", false},
      {"/pasta.d/semext", "jpg", false},
      {"/f/a.", "", false},
      {"/f/x.PNG/", "png", false},
      {std::string("/f/a.png\0.gif", 13), "gif", false},
      {std::string("/f/a.gif\0.png", 13), "png", false},  // the system would see a.gif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(images::get_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(images::is_valid_image(c.path), c.valid) << c.path;
  }
}

TEST_F(Images, ImportStoresAByteCopyUnderANewName) {
  std::string foto = picture("Foto.JPG");
  // A name that only begins with its dot has no extension: stored, and read, as a JPEG.
  Json gallery =
      t.ok("import_images", {{"paths", {foto, foto, picture(".png", jpeg_picture(8, 8)), picture("c.WEBP")}}});
  ASSERT_EQ(gallery.size(), 4u);
  std::vector<std::string> exts;
  for (const auto& info : gallery) {
    // The keys in their fixed order.
    ASSERT_EQ(info.size(), 3u);
    auto it = info.begin();
    EXPECT_EQ((it++).key(), "filename");
    EXPECT_EQ((it++).key(), "path");
    EXPECT_EQ((it++).key(), "size");
    std::string name = info["filename"];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, kStoredName)) << name;
    exts.push_back(m[1]);
    EXPECT_EQ(info["path"], images() + "/" + name);
    EXPECT_EQ(info["size"].get<uint64_t>(), fs::file_size(images() + "/" + name));
  }
  std::sort(exts.begin(), exts.end());
  EXPECT_EQ(exts, (std::vector<std::string>{"jpg", "jpg", "jpg", "webp"}));
  // The same file twice: two pictures, both with its bytes.
  int copies = 0;
  for (const auto& info : gallery) copies += read_file(info["path"]) == read_file(foto);
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(t.ok("list_images"), gallery);
}

TEST_F(Images, ImportStopsAtTheFirstBadFile) {
  std::string a = picture("a.png"), b = picture("b.gif"), c = picture("c.png");
  EXPECT_EQ(t.error("import_images", {{"paths", {a, b, c}}}),
            "Formato não suportado: " + b + ". Use jpg, png ou webp.");
  Json gallery = t.ok("list_images");
  ASSERT_EQ(gallery.size(), 1u);
  EXPECT_EQ(read_file(gallery[0]["path"]), read_file(a));

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {src() + "/falta.png",
       "Erro ao ler metadata de '" + src() + "/falta.png': No such file or directory (os error 2)"},
      {sized("grande.png", 20971521), "Imagem muito grande: '" + src() + "/grande.png'. Máximo 20MB."},
      {"relativo.gif", "Formato não suportado: relativo.gif. Use jpg, png ou webp."},
  };
  for (const auto& k : cases) EXPECT_EQ(t.error("import_images", {{"paths", {k.path, c}}}), k.error) << k.path;
  EXPECT_EQ(t.ok("list_images").size(), 1u);
}

TEST_F(Images, ImportCopiesOnlyRegularFilesReachedThroughLinks) {
  std::string target = picture("alvo.png");
  fs::create_symlink(target, src() + "/atalho.png");
  Json gallery = t.ok("import_images", {{"paths", {src() + "/atalho.png"}}});
  ASSERT_EQ(gallery.size(), 1u);
  EXPECT_EQ(read_file(gallery[0]["path"]), read_file(target));

  fs::create_directory(src() + "/pasta.png");
  ASSERT_EQ(::mkfifo((src() + "/fila.png").c_str(), 0644), 0);
  EXPECT_EQ(t.error("import_images", {{"paths", {src() + "/pasta.png"}}}),
            "Erro ao copiar imagem '" + src() + "/pasta.png': Is a directory (os error 21)");
  // A FIFO has no writer: it is refused at once instead of waited on.
  EXPECT_EQ(t.error("import_images", {{"paths", {src() + "/fila.png"}}}),
            "Erro ao copiar imagem '" + src() + "/fila.png': Invalid argument (os error 22)");
  EXPECT_EQ(t.ok("list_images").size(), 1u);
}

TEST_F(Images, SizeLimitIsInclusiveForEveryPicture) {
  std::string exact = sized("exato.png", 20971520), over = sized("maior.png", 20971521);
  Json gallery = t.ok("import_images", {{"paths", {exact}}});
  ASSERT_EQ(gallery.size(), 1u);
  EXPECT_EQ(gallery[0]["size"], 20971520);
  EXPECT_EQ(t.error("import_images", {{"paths", {over}}}), "Imagem muito grande: '" + over + "'. Máximo 20MB.");

  std::string bg = t.ok("save_projection_background", {{"path", exact}});
  EXPECT_EQ(fs::file_size(bg), 20971520u);
  EXPECT_EQ(t.error("save_projection_background", {{"path", over}}), "Imagem muito grande. Máximo 20MB.");

  // The clock picture too: the page reads it whole. A refused one keeps the current picture.
  std::string clock = t.ok("save_clock_background", {{"path", exact}});
  EXPECT_EQ(clock, home.app_dir() + "/clock-bg.png");
  EXPECT_EQ(fs::file_size(clock), 20971520u);
  std::string over_jpg = sized("maior.jpg", 20971521);
  EXPECT_EQ(t.error("save_clock_background", {{"path", over_jpg}}), "Imagem muito grande. Máximo 20MB.");
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.png"}));
  EXPECT_EQ(fs::file_size(clock), 20971520u);
}

TEST_F(Images, ListShowsEveryPictureNamedEntrySortedByBytes) {
  EXPECT_FALSE(fs::exists(images()));
  EXPECT_EQ(t.ok("list_images"), Json::array());
  EXPECT_TRUE(fs::is_directory(images()));
  EXPECT_EQ(t.ok("import_images", {{"paths", Json::array()}}), Json::array());

  for (const char* n : {"a.png", "B.png", "img2.png", "img10.png", "x.JPEG", "notas.txt", "semext", ".png", "d.webp"}) {
    in_gallery(n, "1234");
  }
  fs::create_directory(images() + "/pasta.png");
  fs::create_symlink("/nao/existe/alvo.jpg", images() + "/link.jpg");
  in_gallery("\xff.png");
  Json gallery = t.ok("list_images");
  EXPECT_EQ(names(gallery), (std::vector<std::string>{"B.png", "a.png", "d.webp", "img10.png", "img2.png", "link.jpg",
                                                      "pasta.png", "x.JPEG", "\xef\xbf\xbd.png"}));
  for (const auto& info : gallery) {
    if (info["filename"] == "a.png") {
      EXPECT_EQ(info["size"], 4);
    }
    // A link's own length, not its target's.
    if (info["filename"] == "link.jpg") {
      EXPECT_EQ(info["size"], std::string("/nao/existe/alvo.jpg").size());
    }
  }
  EXPECT_EQ(gallery[0]["path"], images() + "/B.png");
}

TEST_F(Images, FoldersThatAreFiles) {
  write_file(images(), "não é pasta");
  EXPECT_EQ(t.error("list_images"), "Erro ao ler diretório de imagens: Not a directory (os error 20)");
  write_file(home.app_dir() + "/backgrounds", "não é pasta");
  EXPECT_EQ(t.error("save_projection_background", {{"path", picture("a.png")}}),
            "Erro ao criar diretório backgrounds: File exists (os error 17)");
}

TEST_F(Images, DeleteRefusesNamesOutsideTheGallery) {
  in_gallery("a.png");
  in_gallery("a..b.png");
  write_file(home.path() + "/fora.png", "fora");
  fs::create_symlink(home.path() + "/fora.png", images() + "/atalho.png");
  for (std::string name :
       {std::string("../fora.png"), std::string("a/b.png"), std::string("a\\b.png"), std::string("a..b.png"),
        std::string(""), std::string("."), std::string("a.png\0x", 7), std::string("atalho.png")}) {
    EXPECT_EQ(t.error("delete_image", {{"filename", name}}), "Nome de arquivo inválido") << Json(name).dump();
  }
  EXPECT_EQ(names(t.ok("list_images")), (std::vector<std::string>{"a..b.png", "a.png", "atalho.png"}));
  EXPECT_EQ(read_file(home.path() + "/fora.png"), "fora");
}

TEST_F(Images, DeleteTakesOnlyPicturesWhateverTheFolderLeadsTo) {
  // The gallery folder is a link to the data folder itself.
  fs::create_directory_symlink(home.app_dir(), images());
  write_file(home.app_dir() + "/foto.PNG", "foto");
  write_file(home.app_dir() + "/notas", "notas");
  const std::string library = read_file(home.db_path());
  ASSERT_FALSE(library.empty());
  for (const char* name : {"chorel.db", "notas", "crash_report.json", "chorel.db-wal", "foto.png.db"}) {
    EXPECT_EQ(t.error("delete_image", {{"filename", name}}), "Nome de arquivo inválido") << name;
  }
  EXPECT_EQ(read_file(home.db_path()), library);
  EXPECT_EQ(read_file(home.app_dir() + "/notas"), "notas");
  EXPECT_EQ(names(t.ok("list_images")), std::vector<std::string>{"foto.PNG"});
  EXPECT_EQ(names(t.ok("delete_image", {{"filename", "foto.PNG"}})), std::vector<std::string>{});
}

TEST_F(Images, DeleteRemovesFilesOnly) {
  in_gallery("a.png");
  in_gallery("b.png");
  fs::create_directory(images() + "/pasta.png");
  EXPECT_EQ(names(t.ok("delete_image", {{"filename", "a.png"}})), (std::vector<std::string>{"b.png", "pasta.png"}));
  EXPECT_FALSE(fs::exists(images() + "/a.png"));
  // Missing: no error, the gallery.
  EXPECT_EQ(names(t.ok("delete_image", {{"filename", "a.png"}})), (std::vector<std::string>{"b.png", "pasta.png"}));
  EXPECT_EQ(t.error("delete_image", {{"filename", "pasta.png"}}),
            "Erro ao excluir imagem 'pasta.png': Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(images() + "/pasta.png"));
  // A link to another picture of the gallery: the link goes, the picture stays.
  fs::create_symlink(images() + "/b.png", images() + "/atalho.png");
  EXPECT_EQ(names(t.ok("delete_image", {{"filename", "atalho.png"}})),
            (std::vector<std::string>{"b.png", "pasta.png"}));
  EXPECT_TRUE(fs::exists(images() + "/b.png"));
  EXPECT_FALSE(fs::is_symlink(images() + "/atalho.png"));
}

TEST_F(Images, ProjectionBackgroundsAccumulate) {
  std::string first = t.ok("save_projection_background", {{"path", picture("Fundo.PNG")}});
  std::string second = t.ok("save_projection_background", {{"path", picture("Fundo.PNG")}});
  std::string dir = home.app_dir() + "/backgrounds/";
  for (const auto& p : {first, second}) {
    ASSERT_TRUE(p.starts_with(dir)) << p;
    std::smatch m;
    std::string name = p.substr(dir.size());
    ASSERT_TRUE(std::regex_match(name, m, kStoredName)) << p;
    EXPECT_EQ(m[1], "png");
    EXPECT_EQ(read_file(p), read_file(src() + "/Fundo.PNG"));
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(t.error("save_projection_background", {{"path", picture("a.gif")}}),
            "Formato não suportado. Use jpg, png ou webp.");
  EXPECT_EQ(t.error("save_projection_background", {{"path", src() + "/falta.jpg"}}),
            "Erro ao ler metadata: No such file or directory (os error 2)");
}

TEST_F(Images, ClockBackgroundIsReplacedOnlyByASuccessfulCopy) {
  std::string dir = home.app_dir();
  const std::string png = png_picture(40, 30), png2 = png_picture(30, 40);
  EXPECT_EQ(t.ok("save_clock_background", {{"path", picture("relogio.jpg")}}), dir + "/clock-bg.jpg");
  EXPECT_EQ(t.ok("save_clock_background", {{"path", picture("relogio.png", png)}}), dir + "/clock-bg.png");
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.png"}));
  EXPECT_EQ(read_file(dir + "/clock-bg.png"), png);

  // A failed copy keeps the current picture.
  EXPECT_EQ(t.error("save_clock_background", {{"path", src() + "/falta.jpg"}}),
            "Erro ao copiar imagem: No such file or directory (os error 2)");
  EXPECT_EQ(t.error("save_clock_background", {{"path", picture("a.gif")}}),
            "Formato não suportado. Use jpg, png ou webp.");
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.png"}));
  EXPECT_EQ(read_file(dir + "/clock-bg.png"), png);

  // The current picture chosen again, directly or through a link: nothing changes.
  struct stat before {};
  ASSERT_EQ(::stat((dir + "/clock-bg.png").c_str(), &before), 0);
  fs::create_symlink(dir + "/clock-bg.png", src() + "/atual.png");
  EXPECT_EQ(t.ok("save_clock_background", {{"path", dir + "/clock-bg.png"}}), dir + "/clock-bg.png");
  EXPECT_EQ(t.ok("save_clock_background", {{"path", src() + "/atual.png"}}), dir + "/clock-bg.png");
  struct stat after {};
  ASSERT_EQ(::stat((dir + "/clock-bg.png").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(dir + "/clock-bg.png"), png);

  // The same extension again: the same path, the new bytes.
  EXPECT_EQ(t.ok("save_clock_background", {{"path", picture("outro.PNG", png2)}}), dir + "/clock-bg.png");
  EXPECT_EQ(read_file(dir + "/clock-bg.png"), png2);
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.png"}));
}

TEST_F(Images, DeleteClockBackground) {
  std::string dir = home.app_dir();
  EXPECT_EQ(t.ok("delete_clock_background"), nullptr);
  for (const char* n : {"clock-bg.jpg", "clock-bg.webp", "clock-bg.gif"}) write_file(dir + "/" + n, "x");
  EXPECT_EQ(t.ok("delete_clock_background"), nullptr);
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.gif"}));

  // The first failed removal ends it: jpg goes, the jpeg folder stays, png is not tried.
  for (const char* n : {"clock-bg.jpg", "clock-bg.png"}) write_file(dir + "/" + n, "x");
  fs::create_directory(dir + "/clock-bg.jpeg");
  EXPECT_EQ(t.error("delete_clock_background"), "Erro ao excluir background: Is a directory (os error 21)");
  EXPECT_EQ(clock_files(), (std::vector<std::string>{"clock-bg.gif", "clock-bg.jpeg", "clock-bg.png"}));
}

}  // namespace

namespace {

struct Size {
  int w = 0, h = 0;
};

Size picture_size(const std::string& path) {
  Size s;
  int comp = 0;
  EXPECT_TRUE(stbi_info(path.c_str(), &s.w, &s.h, &comp)) << path;
  return s;
}

}  // namespace

TEST_F(Images, ThumbnailIsMadeOnceKeptSmallAndRemade) {
  Json gallery = t.ok("import_images",
                      {{"paths",
                        {picture("grande.png", png_picture(1600, 900)), picture("pequena.png", png_picture(40, 30)),
                         picture("alta.png", png_picture(100, 2000))}}});
  ASSERT_EQ(gallery.size(), 3u);
  for (const auto& info : gallery) {
    std::string path = info["path"];
    std::string thumb = t.ok("image_thumbnail", {{"path", path}});
    ASSERT_TRUE(thumb.starts_with(home.app_dir() + "/thumbnails/")) << thumb;
    ASSERT_TRUE(thumb.ends_with(".jpg")) << thumb;
    Size source = picture_size(path), small = picture_size(thumb);
    int short_side = std::min(small.w, small.h), long_side = std::max(small.w, small.h);
    // Never larger than the picture; the shorter side the thumbnail's unless the longer one had
    // to stop at its cap.
    EXPECT_LE(long_side, images::kThumbnailMaxSide) << path;
    if (long_side < images::kThumbnailMaxSide) {
      EXPECT_EQ(short_side, std::min(images::kThumbnailSide, std::min(source.w, source.h))) << path;
    }
    EXPECT_LE(small.w, source.w);
    EXPECT_LT(fs::file_size(thumb), 200u * 1024) << thumb;

    // Asked again: the same file, not made again.
    auto made = fs::last_write_time(thumb);
    EXPECT_EQ(t.ok("image_thumbnail", {{"path", path}}), thumb);
    EXPECT_EQ(fs::last_write_time(thumb), made);
  }
  // A changed picture gets a new thumbnail.
  std::string path = gallery[0]["path"];
  std::string before = t.ok("image_thumbnail", {{"path", path}});
  write_file(path, png_picture(300, 600));
  std::string after = t.ok("image_thumbnail", {{"path", path}});
  EXPECT_NE(after, before);
  EXPECT_EQ(picture_size(after).w, 256);
}

TEST_F(Images, ThumbnailRefusesWhatIsNotAPictureOfTheDataFolder) {
  std::string outside = picture("fora.png", png_picture(64, 64));
  in_gallery("dentro.png", png_picture(64, 64));
  fs::create_symlink(outside, images() + "/link.png");
  fs::create_directories(images() + "/pasta.png");
  in_gallery("texto.txt", "not a picture");
  const std::string cases[] = {outside,
                               // The system would read the name up to the NUL: dentro.png.
                               images() + "/dentro.png" + std::string("\0.txt", 5), images() + "/link.png",
                               images() + "/../../fotos/fora.png", images() + "/pasta.png", images() + "/texto.txt",
                               images() + "/falta.png", home.app_dir() + "/chorel.db"};
  for (const auto& p : cases) EXPECT_FALSE(t.error("image_thumbnail", {{"path", p}}).empty()) << p;
  EXPECT_FALSE(fs::exists(home.app_dir() + "/thumbnails"));
  // Inside: made.
  EXPECT_TRUE(t.ok("image_thumbnail", {{"path", images() + "/dentro.png"}}).get<std::string>().ends_with(".jpg"));
}

TEST_F(Images, ThumbnailOfAWebpIsMadeLikeTheOthers) {
  struct Case {
    std::string name, bytes;
    int width, height;                         // of the thumbnail
    std::optional<std::array<int, 3>> colour;  // of a picture in one colour
  } cases[] = {
      {"foto.webp", webp_picture(640, 480, false), 341, 256, std::nullopt},
      {"sem-perdas.webp", webp_picture(480, 640, true), 256, 341, std::nullopt},
      {"pequena.webp", webp_picture(40, 30, true), 40, 30, std::nullopt},
      {"lisa.webp", flat_lossless_webp(2000, 1000, 200, 100, 50), 512, 256, std::array{200, 100, 50}},
      // An animation: its first frame, decoded like a still picture (never the file itself, which
      // the page would decode whole, every frame).
      {"animada.webp",
       animated_webp(200, 150, {flat_lossless_webp(200, 150, 10, 200, 30), flat_lossless_webp(200, 150, 250, 0, 0)}),
       200, 150, std::array{10, 200, 30}},
      {"animada-com-perdas.webp",
       animated_webp(640, 480, {webp_picture(640, 480, false), webp_picture(640, 480, false)}), 341, 256, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    in_gallery(c.name, c.bytes);
    std::string thumb = t.ok("image_thumbnail", {{"path", images() + "/" + c.name}});
    ASSERT_TRUE(thumb.starts_with(home.app_dir() + "/thumbnails/")) << thumb;
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load(thumb.c_str(), &w, &h, &n, 3), stbi_image_free);
    ASSERT_TRUE(px);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    if (c.colour) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(px.get()[i], (*c.colour)[i], 4) << i;
    } else {
      auto [lo, hi] = std::minmax_element(px.get(), px.get() + static_cast<size_t>(w) * h * 3);
      EXPECT_GT(*hi - *lo, 150) << "the gradient is kept";
    }
  }
  // A damaged one fails with a message, as a damaged JPEG does.
  in_gallery("quebrada.webp", webp_header("VP8 ", 800, 600));
  in_gallery("quebrada.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(100, '\x7f'));
  for (const char* name : {"quebrada.webp", "quebrada.jpg"}) {
    std::string e = t.error("image_thumbnail", {{"path", images() + "/" + name}});
    EXPECT_TRUE(e.starts_with("Erro ao criar miniatura de '" + images() + "/" + name + "': ")) << e;
  }
}

// ---------------------------------------------------------------- pictures that could exhaust memory

namespace {

std::string bmp_header(int32_t w, int32_t h) {
  auto le = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string info = le(40) + le(static_cast<uint32_t>(w)) + le(static_cast<uint32_t>(h)) +
                     std::string("\x01\x00\x18\x00", 4) + le(0) + le(0) + le(2835) + le(2835) + le(0) + le(0);
  return "BM" + le(static_cast<uint32_t>(14 + info.size() + 4096)) + le(0) + le(14 + 40) + info +
         std::string(4096, '\x7f');
}

}  // namespace

TEST_F(Images, PicturesThatCouldExhaustMemoryAreNeverDecoded) {
  enum Outcome { Placeholder, Refused, Thumbnail };
  fs::create_directories(images());
  write_png_bomb(images() + "/claims-30000.png", 30000, 30000);
  std::string big = jpeg_picture(64, 64);
  big.resize(25u << 20, '\0');
  struct Case {
    std::string name;
    std::string bytes;  // none: written above
    Outcome outcome;
  } cases[] = {
      {"claims-30000.png", "", Placeholder},
      {"claims-30000.jpg", flat_jpeg(30000, 30000), Placeholder},
      // Other formats under a PNG name: none of the three types, so nothing reads them.
      {"svg.png",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000"><rect width="30000" height="30000" fill="red"/></svg>)",
       Refused},
      {"xpm.png", "/* XPM */\nstatic char *p[] = {\n\"30000 30000 1 1\",\n\"a c #ff0000\",\n\"aaaa\"};\n", Refused},
      {"pnm.png", "P6\n30000 30000\n255\n" + std::string(4096, '\x7f'), Refused},
      {"bmp.png", bmp_header(30000, 30000), Refused},
      // Each of the three named as another: read as what its bytes are.
      {"png-named.jpg", png_picture(640, 480), Thumbnail},
      {"jpeg-named.png", jpeg_picture(640, 480), Thumbnail},
      {"webp-named.jpg", webp_picture(640, 480, false), Thumbnail},
      {"25-mib.jpg", big, Placeholder},
      {"claims-30000.webp", webp_header("VP8X", 30000, 30000), Placeholder},
      {"claims-16383.webp", webp_header("VP8L", 16383, 16383), Placeholder},
      {"not-webp.webp", "RIFF\x10\0\0\0WEBPVP8 not a header", Refused},
      // 121 megapixels in a few bytes, decoded whole at four bytes a pixel; an animation as large.
      {"lossless-11000.webp", flat_lossless_webp(11000, 11000, 200, 100, 50), Placeholder},
      {"animated.webp", animated_webp(8000, 6000), Placeholder},
      // A megapixel whose code tables the file sizes: 600 KB asking for hundreds of megabytes.
      {"code-groups.webp", webp_with_code_groups(1024, 65536), Placeholder},
      // The same tables in every frame of an animation: its first frame is decoded like a still one.
      {"animated-code-groups.webp",
       animated_webp(256, 1024, std::vector<std::string>(8, webp_with_code_groups(256, 1024, 65536))), Placeholder},
      {"small.webp", webp_picture(800, 600, false), Thumbnail},
      {"small.jpg", jpeg_picture(640, 480), Thumbnail},
      // A phone's 48-megapixel progressive photograph (144 MB of coefficients), and a camera's
      // 24 megapixels at full colour resolution (as much): each alone within the allowance.
      {"phone-8000x6000.jpg", libjpeg_picture(8000, 6000, {.components = 3}), Thumbnail},
      {"camera-6000x4000-444.jpg", libjpeg_picture(6000, 4000, {.components = 3, .subsampled = false}), Thumbnail},
  };
  for (const auto& c : cases)
    if (!c.bytes.empty()) write_file(images() + "/" + c.name, c.bytes);
  // Costly but admissible: progressive photographs of 24 megapixels, 48 MiB of coefficients each
  // while decoded. Side by side they would need several hundred megabytes at once.
  const std::string progressive = libjpeg_picture(6000, 4000);
  constexpr int kProgressive = 8;
  for (int i = 0; i < kProgressive; ++i)
    write_file(images() + "/progressive-" + std::to_string(i) + ".jpg", progressive);
  big.clear();
  big.shrink_to_fit();

  // Every picture asked for at once, each twice, as the grid does.
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(images() + "/" + c.name);
  for (int i = 0; i < kProgressive; ++i) paths.push_back(images() + "/progressive-" + std::to_string(i) + ".jpg");
  auto ask_all = [&] {
    std::vector<std::future<std::optional<Reply>>> asked;
    for (int round = 0; round < 2; ++round)
      for (const auto& p : paths)
        asked.push_back(std::async(std::launch::async, [&, p] { return t.call("image_thumbnail", {{"path", p}}); }));
    std::vector<std::optional<Reply>> replies;
    for (auto& a : asked) replies.push_back(a.get());
    return replies;
  };

  // The peak it takes: the allowance, the decoders' own small parts, and what the test itself
  // holds. A peak is the whole process's, so it is read in a fresh start of this executable (gtest
  // runs the statement in one): the allocator keeps what earlier tests of the same process freed,
  // which this burst could reuse unseen or find already counted.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reset_peak_memory();
        ask_all();
        const uint64_t peak = peak_memory();
        std::fprintf(stderr, "peak: %llu MB\n", static_cast<unsigned long long>(peak / 1000000));
        std::error_code ec;
        fs::remove_all(home.path(), ec);  // the fresh start's own copy of the pictures
        std::_Exit(peak <= 300ull * 1000 * 1000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);

  // What each request answered, here.
  const std::vector<std::optional<Reply>> replies = ask_all();

  const std::string thumbs = home.app_dir() + "/thumbnails/";
  for (size_t i = 0; i < replies.size(); ++i) {
    const std::string& path = paths[i % paths.size()];
    const Outcome outcome = i % paths.size() < std::size(cases) ? cases[i % paths.size()].outcome : Thumbnail;
    SCOPED_TRACE(path);
    ASSERT_TRUE(replies[i]);
    const Reply& r = *replies[i];
    if (outcome == Refused) {
      ASSERT_FALSE(r.ok) << r.value.dump();
      EXPECT_TRUE(r.error.starts_with("Erro ao criar miniatura de '" + path + "': ")) << r.error;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    std::string file = r.value;
    ASSERT_TRUE(file.starts_with(thumbs)) << file;
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load(file.c_str(), &w, &h, &n, 3), stbi_image_free);
    ASSERT_TRUE(px);
    auto [lo, hi] = std::minmax_element(px.get(), px.get() + static_cast<size_t>(w) * h * 3);
    if (outcome == Placeholder) {
      // A plain square, the same for every refused picture.
      EXPECT_EQ(w, images::kThumbnailSide);
      EXPECT_EQ(h, images::kThumbnailSide);
      EXPECT_LE(*hi - *lo, 2);
    } else {
      // The picture itself, shrunk: its shorter side is the thumbnail's.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const images::Admission admission = images::admit_picture(fd);
      ::close(fd);
      ASSERT_EQ(admission.verdict, images::Admission::Verdict::taken);
      const images::PictureSize* source = &admission.size;
      EXPECT_EQ(std::min(w, h), images::kThumbnailSide);
      EXPECT_EQ(std::max(w, h), static_cast<int>(std::max(source->width, source->height) * images::kThumbnailSide /
                                                 std::min(source->width, source->height)));
      if (path.find("small.") != std::string::npos || path.find("-named.") != std::string::npos) {
        EXPECT_GT(*hi - *lo, 150) << "the gradient is kept";
      }
    }
  }
}

// ---------------------------------------------------------------- thumbnails go with their pictures

TEST_F(Images, ADeletedPictureTakesItsThumbnail) {
  Json gallery = t.ok("import_images",
                      {{"paths", {picture("a.png", png_picture(300, 200)), picture("b.jpg", jpeg_picture(300, 200))}}});
  ASSERT_EQ(gallery.size(), 2u);
  // A picture refused for its size has a thumbnail too (the grey square), and a link another.
  in_gallery("enorme.png", std::string(images::kMaxImageBytes + 1, '\0'));
  std::string a = gallery[0]["filename"], b = gallery[1]["filename"];
  fs::create_symlink(images() + "/" + b, images() + "/link.jpg");
  std::map<std::string, std::string> thumb;
  for (const std::string& name : {a, b, std::string("enorme.png"), std::string("link.jpg")}) {
    thumb[name] = t.ok("image_thumbnail", {{"path", images() + "/" + name}});
    ASSERT_TRUE(fs::exists(thumb[name])) << name;
  }
  // The link shows the picture it leads to, so it shares that picture's thumbnail.
  EXPECT_EQ(thumb["link.jpg"], thumb[b]);

  t.ok("delete_image", {{"filename", a}});
  t.ok("delete_image", {{"filename", "enorme.png"}});
  EXPECT_FALSE(fs::exists(thumb[a]));
  EXPECT_FALSE(fs::exists(thumb["enorme.png"]));
  // A removed link leaves the thumbnail of the picture that stays.
  t.ok("delete_image", {{"filename", "link.jpg"}});
  EXPECT_TRUE(fs::exists(thumb[b]));
  t.ok("delete_image", {{"filename", b}});
  EXPECT_TRUE(fs::is_empty(home.app_dir() + "/thumbnails"));
}

TEST_F(Images, AThumbnailsFolderThatIsALinkIsNeverWrittenThrough) {
  in_gallery("a.png", png_picture(64, 64));
  std::string elsewhere = home.path() + "/outra";
  fs::create_directories(elsewhere);
  write_file(elsewhere + "/minha.jpg", "not a thumbnail");
  fs::create_symlink(elsewhere, home.app_dir() + "/thumbnails");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(elsewhere + "/minha.jpg", old);

  EXPECT_EQ(t.error("image_thumbnail", {{"path", images() + "/a.png"}}),
            "Erro ao criar diretório de miniaturas: Not a directory (os error 20)");
  t.ok("delete_image", {{"filename", "a.png"}});
  EXPECT_EQ(images::remove_stale_files(), 0u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"minha.jpg"});
}

TEST_F(Images, WhatAKilledRunLeftGoesOnceOldEnough) {
  // Copies and thumbnails written under a temporary name and never renamed, as a process killed
  // in the middle leaves them; the thumbnail of a picture removed by hand.
  in_gallery("a.png", png_picture(64, 64));
  in_gallery("b.png", png_picture(64, 64));
  std::string kept = t.ok("image_thumbnail", {{"path", images() + "/a.png"}});
  std::string orphan = t.ok("image_thumbnail", {{"path", images() + "/b.png"}});
  fs::remove(images() + "/b.png");
  fs::create_directories(home.app_dir() + "/backgrounds");
  const std::string dir = home.app_dir();
  const std::string uuid = "5d1c0f4e-0000-4000-8000-000000000000";
  struct Case {
    std::string path;
    bool goes;
  } cases[] = {
      // The names the program writes under, and nothing else.
      {dir + "/clock-bg.png.tmp-0123456789abcdef", true},
      {dir + "/clock-bg.webp.tmp-0123456789abcdef", true},
      {dir + "/images/" + uuid + ".jpg.tmp-fedcba9876543210", true},
      {dir + "/images/" + uuid + ".jpeg.tmp-fedcba9876543210", true},
      {dir + "/backgrounds/" + uuid + ".png.tmp-00000000aaaaaaaa", true},
      {dir + "/thumbnails/0011223344556677.jpg.tmp-a1b2c3d4e5f60718", true},
      {orphan, true},
      // A user's files named like leftovers, and leftovers of names the program never writes there.
      {dir + "/images/foto.tmp-0123456789abcdef", false},
      {dir + "/images/foto.png.tmp-0123456789abcdef", false},
      {dir + "/images/clock-bg.png.tmp-0123456789abcdef", false},
      {dir + "/images/" + uuid + ".gif.tmp-0123456789abcdef", false},
      {dir + "/images/5D1C0F4E-0000-4000-8000-000000000000.png.tmp-0123456789abcdef", false},
      {dir + "/images/" + uuid + ".png.tmp-0123456789ABCDEF", false},
      {dir + "/images/c.png.tmp-x", false},
      {dir + "/" + uuid + ".png.tmp-0123456789abcdef", false},
      {dir + "/notas.tmp-1234", false},
      {dir + "/clock-bg.gif.tmp-0123456789abcdef", false},
      {dir + "/thumbnails/minha.jpg", false},
      {dir + "/thumbnails/minha.jpg.tmp-0123456789abcdef", false},
      {dir + "/thumbnails/0011223344556677.png", false},
  };
  for (const auto& c : cases)
    if (c.path != orphan) write_file(c.path, std::string(1000, 'x'));
  fs::create_directory(dir + "/images/" + uuid + ".png.tmp-0123456789abcdef");
  fs::create_symlink(dir + "/images/a.png", dir + "/clock-bg.png.tmp-fedcba9876543210");

  // Fresh ones may belong to a program still writing them.
  EXPECT_EQ(images::remove_stale_files(), 0u);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& c : cases) fs::last_write_time(c.path, old);
  fs::last_write_time(kept, old);
  size_t going = 0;
  for (const auto& c : cases) going += c.goes;
  EXPECT_EQ(images::remove_stale_files(), going);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.goes) << c.path;
  EXPECT_TRUE(fs::exists(kept));
  // Only files: a folder or a link under such a name stays.
  EXPECT_TRUE(fs::is_directory(dir + "/images/" + uuid + ".png.tmp-0123456789abcdef"));
  EXPECT_TRUE(fs::is_symlink(dir + "/clock-bg.png.tmp-fedcba9876543210"));
  // The kept thumbnail is still the one of its picture.
  EXPECT_EQ(t.ok("image_thumbnail", {{"path", images() + "/a.png"}}), kept);
  // (Not left for the check after every test.)
  for (const auto& c : cases) fs::remove(c.path);
  fs::remove(dir + "/images/" + uuid + ".png.tmp-0123456789abcdef");
  fs::remove(dir + "/clock-bg.png.tmp-fedcba9876543210");
}

TEST_F(Images, TheSweepNeverFollowsAFolderSwappedForALink) {
  // While the sweep runs again and again, images/ and a link to a folder of the user's trade
  // places: what the link leads to is never touched, however the two interleave.
  const std::string dir = home.app_dir();
  const std::string theirs = home.path() + "/deles";
  fs::create_directories(images());
  fs::create_directories(theirs);
  fs::create_directory_symlink(theirs, dir + "/images.troca");
  const std::string leftover = "5d1c0f4e-0000-4000-8000-000000000000.jpg.tmp-fedcba9876543210";
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  write_file(theirs + "/" + leftover, "deles");
  fs::last_write_time(theirs + "/" + leftover, old);

  // Our own leftover, put back into the real folder (held by descriptor, whatever its name).
  const int ours = ::open(images().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(ours, 0);
  auto leave_ours = [&] {
    int fd = ::openat(ours, leftover.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    ::futimens(fd, times);
    ::close(fd);
  };
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, images().c_str(), AT_FDCWD, (dir + "/images.troca").c_str(), RENAME_EXCHANGE);
  });
  size_t removed = 0;
  for (int i = 0; i < 2000 && fs::exists(theirs + "/" + leftover); ++i) {
    leave_ours();
    removed += images::remove_stale_files();
  }
  stop = true;
  swapper.join();
  ::unlinkat(ours, leftover.c_str(), 0);
  ::close(ours);
  EXPECT_EQ(read_file(theirs + "/" + leftover), "deles");
  EXPECT_GT(removed, 0u) << "the sweep ran where it should";
  fs::remove(theirs + "/" + leftover);
}
