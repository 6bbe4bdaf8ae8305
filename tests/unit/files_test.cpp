// Whole-file reads and atomic copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using cantrela::testing::read_file;
using cantrela::testing::TempHome;
using cantrela::testing::write_file;
namespace fs = std::filesystem;

TEST(Files, WholeFileReadsTakeRegularFilesOnlyAndNeverWait) {
  TempHome home;
  std::string d = home.path();
  write_file(d + "/a.json", "{}");
  // The link points to a readable file, yet it must be refused: reading never follows a link in
  // the last part of the path.
  fs::create_symlink(d + "/a.json", d + "/link.json");
  fs::create_directory(d + "/dir.json");
  // Opening a FIFO for reading normally blocks until a writer appears. There is none here, so a
  // reader that waits would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((d + "/fifo.json").c_str(), 0600), 0);
  struct Case {
    std::string name;
    // The numbers in these texts are Linux errno values.
    std::string error;  // empty: read
  } cases[] = {
      {"a.json", ""},
      {"link.json", "Too many levels of symbolic links (os error 40)"},
      {"dir.json", "Is a directory (os error 21)"},
      {"fifo.json", "Invalid argument (os error 22)"},
      {"missing.json", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = read_whole_file(d + "/" + c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, "{}");
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(Files, CopyFollowsLinksToTheSourceAndKeepsItsMode) {
  TempHome home;
  std::string d = home.path();
  write_file(d + "/orig", "bytes");
  ::chmod((d + "/orig").c_str(), 0640);
  fs::create_symlink(d + "/orig", d + "/link");
  // Unlike the whole-file read, a copy does follow a link given as its source.
  ASSERT_TRUE(copy_file_atomically(d + "/link", d + "/copy").ok());
  EXPECT_EQ(read_file(d + "/copy"), "bytes");
  // symlink_status does not follow links, so this shows that the copy is a file of its own and not
  // another link to the original.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d + "/copy")));
  struct stat st {};
  ASSERT_EQ(::stat((d + "/copy").c_str(), &st), 0);
  // The mask 07777 drops the file-type bits and keeps only the permission bits, which must equal
  // the 0640 set on the source.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_directory(d + "/dir");
  auto r = copy_file_atomically(d + "/dir", d + "/copy2");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(d + "/copy2"));
}

// A file larger than the copy's buffer arrives whole; one above the limit is refused and leaves
// neither the destination nor a temporary file behind, whatever stood there before.
TEST(Files, CopyStreamsLargeFilesAndKeepsToItsLimit) {
  TempHome home;
  std::string d = home.path();
  std::string big;
  // Running numbers make the content differ along its whole length, so a lost, repeated or swapped
  // block would show. The odd 17 bytes keep the size from being a round multiple of a buffer.
  for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i) big += std::to_string(i) + ",";
  write_file(d + "/big", big);
  // The limit is inclusive: a file of exactly that size is copied, and with a limit one byte lower
  // it is refused below.
  ASSERT_TRUE(copy_file_atomically(d + "/big", d + "/copy", big.size()).ok());
  EXPECT_EQ(read_file(d + "/copy"), big);

  write_file(d + "/kept", "old");
  auto r = copy_file_atomically(d + "/big", d + "/kept", big.size() - 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(d + "/kept"), "old");
  for (const auto& e : fs::directory_iterator(d))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST(Files, AtomicWritesNeverGoThroughALinkPlantedBesideThem) {
  TempHome home;
  std::string d = home.path();
  write_file(d + "/victim", "keep me");
  // Links under every name a writer could once be guessed to use, and a folder full of them.
  for (int i = 0; i < 64; ++i) {
    fs::create_symlink(d + "/victim", d + "/crash_report.json.tmp-" + std::to_string(i));
  }
  // The name a writer on this thread would once have used, known in advance.
  fs::create_symlink(d + "/victim", d + "/crash_report.json.tmp-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  // The planted links must neither be written through nor make the write fail.
  ASSERT_TRUE(write_file_atomically(d + "/crash_report.json", "first"));
  EXPECT_EQ(read_file(d + "/victim"), "keep me");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads are already running.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Each writer has its own letter and length: writer 2 writes 1002 times "c". A file made
        // of two writers' bytes would therefore contain different letters.
        auto s = write_file_atomically(d + "/crash_report.json", std::string(1000 + t, static_cast<char>('a' + t)));
        EXPECT_TRUE(s) << s.error();
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(read_file(d + "/victim"), "keep me");
  // Whole: one writer's bytes, never a mix.
  std::string got = read_file(d + "/crash_report.json");
  // Also guarantees that got[0] exists for the next check.
  ASSERT_GE(got.size(), 1000u);
  EXPECT_EQ(got, std::string(got.size(), got[0]));
  size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(d)) {
    // The planted links have ".tmp-" in their names too, so links are left out and only real
    // temporary files count.
    if (!fs::is_symlink(e.symlink_status()) && e.path().filename().string().find(".tmp-") != std::string::npos) {
      ++leftovers;
    }
  }
  EXPECT_EQ(leftovers, 0u);
}
