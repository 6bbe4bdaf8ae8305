/*
 * Decides whether a block of data carries a valid minisign signature from a given public key. Key
 * and signature each arrive as base64 of a whole minisign text file, so there are two decodings:
 * the outer one gives the file's text, which is split into lines, and the inner one gives the
 * binary fields of a line. The cryptographic checks run once both files have been parsed into
 * plain structs. The first stage that fails ends the check with its own error text.
 */
#include "updater/verify.hpp"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.hpp"

namespace cantrela::updater {
namespace {

// Strict standard base64 to bytes; the whole input must be consumed.
Result<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return err("libsodium indisponível");
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                             nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  // With an end pointer given, libsodium reports success even when it stops at a foreign character
  // after a complete group, so the end is compared as well: "QUJD!" decodes three bytes and stops
  // at position 4.
  if (rc != 0 || end != text.data() + text.size()) {
    size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
    // Stopping at the very end means that the characters were fine but their number or padding was
    // not, as in "QUI" without its "=".
    if (at >= text.size()) return err("comprimento ou preenchimento inválido");
    return err("caractere inválido na posição " + std::to_string(at));
  }
  out.resize(len);
  return out;
}

// The lines of a minisign file: split at "\n", a "\r" before it dropped, trailing empty
// lines ignored.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which has to outlive them. Blank lines in the middle are kept and
  // count.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  std::string algorithm;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// The second line decodes to 42 bytes: two letters for the algorithm, eight bytes of key id and 32
// of Ed25519 key. The size is checked first, which is what allows copying from the fixed offsets 2
// and 10.
Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2) return err("esperadas 2 linhas, há " + std::to_string(lines.size()));
  if (!lines[0].starts_with(kUntrusted)) return err("falta o comentário não confiável");
  auto bytes = decode_base64(lines[1]);
  if (!bytes) return err("chave em base64 inválida: " + bytes.error());
  if (bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return err("tamanho de chave inválido");
  if (bytes->compare(0, 2, "Ed") != 0) return err("algoritmo de chave desconhecido");
  PublicKey k;
  std::copy_n(bytes->data() + 2, 8, k.key_id.data());
  std::copy_n(bytes->data() + 10, k.key.size(), k.key.data());
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4) return err("esperadas 4 linhas, há " + std::to_string(lines.size()));
  if (!lines[0].starts_with(kUntrusted)) return err("falta o comentário não confiável");
  if (!lines[2].starts_with(kTrusted)) return err("falta o comentário confiável");
  auto sig = decode_base64(lines[1]);
  if (!sig) return err("assinatura em base64 inválida: " + sig.error());
  if (sig->size() != 2 + 8 + crypto_sign_BYTES) return err("tamanho de assinatura inválido");
  auto global = decode_base64(lines[3]);
  if (!global) return err("assinatura global em base64 inválida: " + global.error());
  if (global->size() != crypto_sign_BYTES) return err("tamanho de assinatura global inválido");
  Signature s;
  // signature_holds() chooses by these letters with a plain else, so a value other than the two
  // known ones has to stop here or it would be checked as "Ed".
  s.algorithm = sig->substr(0, 2);
  if (s.algorithm != "Ed" && s.algorithm != "ED") return err("algoritmo de assinatura desconhecido");
  std::copy_n(sig->data() + 2, 8, s.key_id.data());
  std::copy_n(sig->data() + 10, s.signature.size(), s.signature.data());
  // Copied without its prefix, just as the global signature covers it.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->data(), s.global_signature.size(), s.global_signature.data());
  return s;
}

bool signature_holds(const Signature& s, const PublicKey& k, std::string_view data) {
  if (s.key_id != k.key_id) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (s.algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(), k.key.data()) != 0) return false;
  } else if (crypto_sign_verify_detached(s.signature.data(), bytes, data.size(), k.key.data()) != 0) {
    return false;
  }
  // The global signature covers the 64 signature bytes followed directly by the comment text. This
  // binds the comment to the signature: a changed comment fails here although the data still
  // verifies.
  std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  global += s.trusted_comment;
  return crypto_sign_verify_detached(s.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                     global.size(), k.key.data()) == 0;
}

}  // namespace

Result<std::string> base64_to_string(std::string_view text) {
  std::string trimmed = trim(text);
  auto bytes = decode_base64(trimmed);
  if (!bytes) return err("Erro ao decodificar base64: " + bytes.error());
  const gchar* bad = nullptr;
  // The length is passed, so GLib also refuses a NUL byte inside the text instead of stopping at
  // it. The position told is an offset in the decoded bytes, not in the base64.
  if (!g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), &bad)) {
    return err("base64 nao e UTF-8 valido: byte inválido na posição " + std::to_string(bad - bytes->data()));
  }
  return bytes;
}

Status verify_signature(std::string_view data, std::string_view signature_text, std::string_view public_key) {
  auto key_text = base64_to_string(public_key);
  if (!key_text) return Error{key_text.error()};
  auto key = parse_public_key(*key_text);
  if (!key) return err("Chave publica invalida: " + key.error());
  // A real one is a few hundred bytes: a huge text is refused before any decoding.
  if (signature_text.size() > kMaxSignatureBytes) return err(std::string("Assinatura invalida: ") + kSignatureTooLarge);
  auto sig_text = base64_to_string(signature_text);
  if (!sig_text) return Error{sig_text.error()};
  auto sig = parse_signature(*sig_text);
  if (!sig) return err("Assinatura invalida: " + sig.error());
  if (!signature_holds(*sig, *key, data)) return err(kSignatureMismatch);
  return {};
}

}  // namespace cantrela::updater
