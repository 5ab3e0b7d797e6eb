#pragma once

// Bytes a hostile or confused host writes to a device: clear frames, and a sealed frame under any key, as
// one piece the way a sender writes them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine_net/raw_peer.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"

namespace velmoranth_e2e {

// The clear frame naming `from`, then `plaintext` sealed under `key` for `from`.
inline std::string sealed_exchange(const std::string& from, const std::vector<std::uint8_t>& key,
                                   std::string_view plaintext) {
  const auto cipher = velmoranth_core::crypto::session_cipher_from_key(key);
  if (!cipher) throw std::runtime_error(cipher.error().full());
  const auto sealed = velmoranth_core::crypto::seal_frame(**cipher, from, plaintext);
  return velmoranth_test::frame_of(
             velmoranth_core::protocol::encode_plain({velmoranth_core::protocol::Plain::Secure{from}})) +
         std::string(sealed.begin(), sealed.end());
}

// A text clip as `origin` would send it, under the clip id `id` (which a well-behaved sender makes a UUID).
inline velmoranth_core::protocol::SecureMsg planted_text_clip(std::string id, const std::string& origin) {
  velmoranth_core::protocol::ClipMeta clip;
  clip.id = std::move(id);
  clip.kind = velmoranth_core::store::ClipKind::Text;
  clip.text = "planted";
  clip.ts = 1'700'000'000'000;
  clip.origin = origin;
  clip.originName = "Device A";
  clip.originPlatform = "linux";
  return {velmoranth_core::protocol::SecureMsg::Clip{std::move(clip)}};
}

}  // namespace velmoranth_e2e
