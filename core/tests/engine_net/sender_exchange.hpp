#pragma once

// The sending device of a receiving engine's tests, played over a raw socket: the clip message and each
// chunk sealed exactly as a sender makes them, so that a test can send wrong ones too. No test framework
// here: the benchmarks send with it as well.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/peer_target.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/sealed_exchange.hpp"
#include "protocol/secure.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

inline constexpr const char* sender_id = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
inline constexpr const char* receiver_id = "1b2c3d4e-0000-4000-8000-000000000001";
inline constexpr std::uint8_t pair_key_fill = 9;
inline constexpr std::uint64_t chunk_bytes = 262'144;

inline const std::string ack_reply = R"({"type":"ack"})";
inline std::string offset_reply(std::uint64_t offset) {
  return R"({"type":"offset","offset":)" + std::to_string(offset) + "}";
}
inline std::string error_reply(std::string_view code, std::string_view message) {
  return R"({"type":"error","code":")" + std::string(code) + R"(","message":")" + std::string(message) + "\"}";
}

// Content whose every chunk differs, so a chunk written at the wrong place shows.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2'654'435'761u + 1;
  for (auto& byte : bytes) {
    state = state * 1'103'515'245u + 12'345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The way of an engine that sends as `sender_id` to the receiver listening at `address`, paired under a key
// whose every byte is `key_fill`.
inline velmoranth_core::engine::PeerTarget receiver_target(const asio::ip::tcp::endpoint& address,
                                                           std::uint8_t key_fill, bool can_resume = false) {
  velmoranth_core::engine::PeerTarget target;
  target.peer = paired_peer(sender_id, "Receiver", key_fill);
  target.addr = address;
  target.sessionKey.fill(key_fill);
  target.canResume = can_resume;
  return target;
}

inline std::shared_ptr<const velmoranth_core::crypto::SessionCipher> pair_cipher() {
  return *velmoranth_core::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, pair_key_fill));
}

inline velmoranth_core::protocol::ClipMeta text_clip(std::string id, std::string text) {
  return text_clip(sender_id, std::move(id), std::move(text));
}

inline velmoranth_core::protocol::ClipMeta file_clip(std::string id, std::string name, std::uint64_t size,
                                                     std::optional<std::string> resume = std::nullopt) {
  velmoranth_core::protocol::ClipMeta clip;
  clip.id = std::move(id);
  clip.kind = velmoranth_core::store::ClipKind::File;
  clip.name = std::move(name);
  clip.size = size;
  clip.ts = 1'700'000'000'000;
  clip.origin = sender_id;
  clip.originName = "Laptop";
  clip.originPlatform = "macos";
  clip.resume = std::move(resume);
  return clip;
}

// The clear frame naming the sender and the sealed clip, in one piece.
inline std::string clip_exchange(const velmoranth_core::protocol::ClipMeta& clip) {
  return secure_exchange(sender_id,
                         velmoranth_core::protocol::encode_secure_msg(velmoranth_core::protocol::SecureMsg{clip}),
                         pair_key_fill);
}

// One chunk frame sealed for chunk number `index` of the clip `clip_id`.
inline std::string chunk_frame(std::string_view clip_id, std::uint64_t index, std::string_view bytes) {
  const auto sealed = velmoranth_core::crypto::seal_frame(
      *pair_cipher(), velmoranth_core::crypto::chunk_aad(sender_id, clip_id, index), bytes);
  return std::string(sealed.begin(), sealed.end());
}

// Every chunk of `content` from byte `from` on (a multiple of the chunk size).
inline std::string chunk_frames(std::string_view clip_id, std::string_view content, std::uint64_t from = 0) {
  std::string frames;
  for (std::uint64_t at = from; at < content.size(); at += chunk_bytes)
    frames += chunk_frame(clip_id, at / chunk_bytes, content.substr(at, chunk_bytes));
  return frames;
}

inline velmoranth_core::store::Config receiver_config() {
  velmoranth_core::store::Config stored;
  stored.deviceId = receiver_id;
  stored.peers = {paired_peer(sender_id, "Laptop", pair_key_fill)};
  return stored;
}

}  // namespace velmoranth_test
