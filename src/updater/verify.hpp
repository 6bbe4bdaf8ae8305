#pragma once
// Minisign signatures of the release artefacts. The release host serves each signature file
// base64-encoded once more; the public key is compiled in the same way.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cantrela::updater {

// Strict standard base64 (padding as the encoder writes it, no inner blanks, no stray
// trailing bits) after trimming white space at both ends; the bytes must be UTF-8.
// "Erro ao decodificar base64: {}" / "base64 nao e UTF-8 valido: {}".
Result<std::string> base64_to_string(std::string_view text);

// Checks `data` against `signature_text` (as served) with the base64 public-key file
// `public_key`: legacy ("Ed", over the data) and prehashed ("ED", over its BLAKE2b-512)
// signatures, equal key ids, and the global signature over the signature and its trusted
// comment. Any mismatch is "Assinatura nao confere — artefato rejeitado".
Status verify_signature(std::string_view data, std::string_view signature_text, std::string_view public_key);

// The largest signature text read or decoded.
inline constexpr size_t kMaxSignatureBytes = 64 * 1024;
inline constexpr const char* kSignatureTooLarge = "assinatura grande demais (mais de 64 KiB)";

inline constexpr const char* kSignatureMismatch = "Assinatura nao confere — artefato rejeitado";

}  // namespace cantrela::updater
