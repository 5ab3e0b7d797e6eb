#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

// The key line of a minisign public key: algorithm "Ed", the key id, the Ed25519 public key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the signature line (algorithm "Ed" over the bytes, or "ED" over their
// BLAKE2b-512), the trusted comment, and the global signature over the signature and that comment.
struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// From standard base64 of a minisign file, as the build carries the key and the feed the signature.
UpdateResult<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file);
UpdateResult<MinisignSignature> decode_minisign_signature(std::string_view base64_file);

// Verifies the bytes against the signature and the key: the key ids must agree, the signature must match
// the bytes, and the global signature must match the trusted comment. Failures are of kind Other.
UpdateStatus verify_minisign(std::string_view bytes, const MinisignSignature& signature,
                             const MinisignPublicKey& key);

// Both texts decoded, then verified; the trusted comment, which only now may be believed.
UpdateResult<std::string> verify_package_signature(std::string_view bytes, std::string_view signature_base64,
                                                   std::string_view pubkey_base64);

}  // namespace velmoranth_desktop_lib::updater
