#pragma once
// What a downloaded program must show before it may replace the running one: the disk image's
// minimum size, an ELF executable for this processor, and a start that names the offered
// version. A signed artefact can still be broken (an empty upload, the wrong build): without
// these checks it would replace the program, and the next start would fail for good.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/trial_run.hpp"

namespace cantrela::updater {

// "Arquivo baixado muito pequeno ({} bytes) — possível erro de download" under the minimum.
Status check_download_size(uint64_t size);

// The first bytes of the file: an ELF executable (or position-independent one) of this
// processor's class, byte order and machine.
Status check_elf_header(std::string_view head);

// Gives `path --version` a trial run of at most `timeout`: it must end with status 0 and name
// `version` on its output. When the answer comes, everything the run started has ended.
Status check_version_run(const std::string& path, std::string_view version, std::chrono::milliseconds timeout,
                         Confinement confinement = Confinement::best);

}  // namespace cantrela::updater
