/*
 * Decides whether a downloaded program is fit to run here, through three separate checks that
 * share no state. The size and header checks judge only the values handed to them, while the last
 * one starts the file itself through trial_run, so the file must already be executable and closed
 * for writing. Success is an empty Status; a failure carries a Portuguese text ready to be shown.
 */
#include "updater/candidate.hpp"

#include <elf.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstring>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "updater/download.hpp"

namespace cantrela::updater {
namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#else
// check_elf_header refuses every file on such a build, even one whose own e_machine is EM_NONE.
constexpr uint16_t kMachine = EM_NONE;
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// This processor's name as the platform text gives it ("x86_64").
std::string processor() {
  std::string_view p = platform_text();
  // Turns "linux-x86_64" into "x86_64". Without a hyphen, npos + 1 wraps to 0 and the whole text
  // is kept.
  return std::string(p.substr(p.find('-') + 1));
}

constexpr size_t kMaxOutput = 4096;

// The words of the output (blank-separated).
bool names_word(std::string_view text, std::string_view word) {
  // Whole words are compared, so looking for "1.2.3" in "cantrela 1.2.30" finds nothing, where a
  // plain substring search would match.
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == word) return true;
    at = end;
  }
  return false;
}

std::string failed_start(const std::string& why) { return "Arquivo baixado não iniciou: " + why; }

}  // namespace

Status check_download_size(uint64_t size) {
  if (size < kMinimumImageSize) {
    return err("Arquivo baixado muito pequeno (" + std::to_string(size) + " bytes) — possível erro de download");
  }
  return {};
}

Status check_elf_header(std::string_view head) {
  static const std::string not_program = "Arquivo baixado não é um programa executável (ELF)";
  if (head.size() < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return err(not_program);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
  // Builds the number from single bytes in the file's own order, whatever this machine's is: 3E 00
  // gives 0x003E (EM_X86_64) when the file says little-endian.
  auto half = [&](size_t at) -> uint16_t {
    uint16_t lo = byte(at), hi = byte(at + 1);
    return byte(EI_DATA) == ELFDATA2LSB ? static_cast<uint16_t>(lo | hi << 8) : static_cast<uint16_t>(hi | lo << 8);
  };
  // e_type and e_machine stand at the same place in both classes.
  if (head.size() < offsetof(Elf64_Ehdr, e_version)) return err(not_program);
  // The reads end at byte 19, which the length check above covers: e_version starts at byte 20.
  uint16_t type = half(offsetof(Elf64_Ehdr, e_type));
  uint16_t machine = half(offsetof(Elf64_Ehdr, e_machine));
  if (byte(EI_VERSION) != EV_CURRENT || (type != ET_EXEC && type != ET_DYN)) return err(not_program);
  if (byte(EI_CLASS) != kClass || byte(EI_DATA) != kByteOrder || machine != kMachine || kMachine == EM_NONE) {
    return err("Arquivo baixado é um programa para outro processador (não " + processor() + ")");
  }
  return {};
}

Status check_version_run(const std::string& path, std::string_view version, std::chrono::milliseconds timeout,
                         Confinement confinement) {
  auto run = trial_run(path, {"--version"}, timeout, kMaxOutput, confinement);
  if (!run) return err(failed_start(run.error()));
  switch (run->end) {
    case TrialRun::End::timed_out: {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
      return err(failed_start("--version não respondeu em " + std::to_string(seconds) + " s"));
    }
    case TrialRun::End::lost: return err(failed_start("a verificação terminou antes do programa"));
    // Here value holds an errno; after End::exited it holds a wait status.
    case TrialRun::End::not_started: return err(failed_start(os_error(run->value)));
    case TrialRun::End::exited: break;
  }
  int status = run->value;
  // WEXITSTATUS has a meaning only for a normal exit, so death by a signal is sorted out first.
  if (WIFSIGNALED(status))
    return err(failed_start("--version terminou pelo sinal " + std::to_string(WTERMSIG(status))));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return err(failed_start("--version terminou com status " + std::to_string(WEXITSTATUS(status))));
  }
  if (!names_word(run->output, version)) {
    // Only the error text uses this converted copy; the match above ran on the raw output.
    std::string said = clip_chars(trim(to_utf8(to_u32(run->output))));
    return err("Arquivo baixado não é a versão " + std::string(version) + ": --version respondeu \"" + said + "\"");
  }
  return {};
}

}  // namespace cantrela::updater
