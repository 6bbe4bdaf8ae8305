#pragma once
// Opening the verified disk image: `hdiutil attach` and `open` stand behind an interface;
// on Linux nothing is mounted and the image's own folder is shown.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cantrela::updater {

struct ToolRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

class DiskImageTools {
 public:
  virtual ~DiskImageTools() = default;
  // Runs the attach tool on `path` (a failure to start it is an error text).
  virtual Result<ToolRun> attach(const std::string& path) = 0;
  // Shows `folder` to the operator without waiting.
  virtual Status open_folder(const std::string& folder) = 0;
};

// The mount point from the attach tool's run: "is already mounted" on a failure goes on;
// the last output line's last tab-separated field, trimmed.
Result<std::string> parse_mount_point(const ToolRun& run);

// Opens the image at `path`, which must be the one the last download verified (with the same
// contents); otherwise "Erro ao montar DMG: arquivo não verificado" before any tool runs.
Status mount_and_open_dmg(DiskImageTools& tools, const std::string& path);

// On Linux nothing is mounted: "attach" names the image's folder, `open_folder` runs
// /usr/bin/xdg-open (by absolute path) on it.
class LinuxDiskImageTools : public DiskImageTools {
 public:
  explicit LinuxDiskImageTools(std::string opener = "/usr/bin/xdg-open") : opener_(std::move(opener)) {}
  Result<ToolRun> attach(const std::string& path) override;
  Status open_folder(const std::string& folder) override;

 private:
  std::string opener_;
};

// The image the last download verified: its path and digest.
void remember_verified_image(const std::string& path, std::string_view bytes);
bool is_verified_image(const std::string& path);

}  // namespace cantrela::updater
