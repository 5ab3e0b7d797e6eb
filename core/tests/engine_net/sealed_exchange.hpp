#pragma once

// What a paired device writes on a new connection to send one sealed message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine_net/raw_peer.hpp"
#include "protocol/secure.hpp"

namespace velmoranth_test {

// The clear frame naming `from`, then `plaintext` sealed under a key of 32 bytes `key_fill` (paired_peer's
// key with that fill) with the associated data `sealed_for`, in one piece as a sender writes them.
inline std::string secure_exchange(const std::string& from, std::string_view plaintext,
                                   std::uint8_t key_fill = 7,
                                   std::optional<std::string> sealed_for = std::nullopt) {
  const auto cipher =
      velmoranth_core::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, key_fill));
  const auto sealed = velmoranth_core::crypto::seal_frame(**cipher, sealed_for.value_or(from), plaintext);
  return frame_of(R"({"type":"secure","from":")" + from + R"("})") +
         std::string(sealed.begin(), sealed.end());
}

// A text clip of `text` that the device `from` (named "Laptop", on macOS) copied.
inline velmoranth_core::protocol::ClipMeta text_clip(std::string from, std::string clip_id,
                                                     std::string text) {
  velmoranth_core::protocol::ClipMeta clip;
  clip.id = std::move(clip_id);
  clip.kind = velmoranth_core::store::ClipKind::Text;
  clip.text = std::move(text);
  clip.ts = 1'700'000'000'000;
  clip.origin = std::move(from);
  clip.originName = "Laptop";
  clip.originPlatform = "macos";
  return clip;
}

// The same as its sealed message.
inline std::string text_clip_message(std::string from, std::string clip_id, std::string text) {
  return velmoranth_core::protocol::encode_secure_msg(
      velmoranth_core::protocol::SecureMsg{text_clip(std::move(from), std::move(clip_id), std::move(text))});
}

}  // namespace velmoranth_test
