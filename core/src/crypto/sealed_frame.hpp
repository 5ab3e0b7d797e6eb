#pragma once

// Sealed frames: the 4-byte big-endian length, a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte
// tag, under the session key of a paired device and associated data that both sides compute.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/pairing.hpp"
#include "platform/random.hpp"
#include "platform/random_block.hpp"
#include "util/byte_buffer.hpp"
#include "util/result.hpp"

namespace velmoranth_core::crypto {

inline constexpr std::size_t frame_nonce_size = 12;
inline constexpr std::size_t frame_tag_size = 16;
// What a sealed body adds to the plaintext: nonce and tag.
inline constexpr std::size_t sealed_body_overhead = frame_nonce_size + frame_tag_size;

// One whole sealed frame, length header included, ready to be written.
using SealedFrame = util::ByteBuffer;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const;
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// AES-256-GCM under one session key. The key schedule and hash key are prepared once, here, and never
// changed afterwards; every FrameContext works on its own copy of them. So one cipher may be shared (through
// `std::shared_ptr<const SessionCipher>`) by the task that sends an exchange and the job that seals its
// file chunks, and used from both at once. The key bytes themselves are not kept.
class SessionCipher {
 public:
  explicit SessionCipher(std::span<const std::uint8_t, session_key_size> key);
  SessionCipher(const SessionCipher&) = delete;
  SessionCipher& operator=(const SessionCipher&) = delete;
  ~SessionCipher();

  // A context of its own for the calling thread, keyed and without a nonce yet.
  CipherContext frame_context() const;

 private:
  EVP_CIPHER_CTX* keyed_;
};

// Error "key length" unless the key is exactly 32 bytes.
util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key(std::span<const std::uint8_t> key);
// A stored key text: the context "key base64" over the decoder's error, or "key length".
util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key_text(std::string_view key_text);

// A cipher context of its own for a run of frames, used by one thread at a time (the reading or the writing
// of one transfer): keyed once from the session cipher, it only takes a new nonce per frame, so that
// sealing and opening a frame allocate nothing.
class FrameContext {
 public:
  explicit FrameContext(const SessionCipher& cipher) : context_(cipher.frame_context()) {}

  // Seals `plaintext` into `frame`, replacing what it held: the whole frame, length header included, n + 32
  // bytes. A frame that already has the room is not reallocated. The nonce comes from `random`, drawn anew
  // for every frame; when it delivers nothing, the program stops, as it does for a plaintext whose length
  // the header cannot hold or inputs the cipher refuses (over 2^36 bytes).
  void seal(std::string_view associated_data, std::span<const std::uint8_t> plaintext, SealedFrame& frame,
            platform::RandomSource& random = platform::nonce_random());

  // Opens a received frame body (the bytes after the length header) where it lies and returns the plaintext,
  // which stays between the nonce and the tag. Errors: "ciphertext too short" for a body under 28 bytes,
  // "decrypt failed" for a wrong key, wrong associated data or any changed bit; the body is then wiped, so
  // that nothing unauthenticated is left in it.
  util::Result<std::span<std::uint8_t>> open(std::string_view associated_data, std::span<std::uint8_t> body);

 private:
  CipherContext context_;
};

// One frame sealed in a new buffer, for a single message.
SealedFrame seal_frame(const SessionCipher& cipher, std::string_view associated_data,
                       std::span<const std::uint8_t> plaintext,
                       platform::RandomSource& random = platform::nonce_random());
inline SealedFrame seal_frame(const SessionCipher& cipher, std::string_view associated_data,
                              std::string_view plaintext,
                              platform::RandomSource& random = platform::nonce_random()) {
  return seal_frame(cipher, associated_data,
                    std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()),
                    random);
}

// A received frame body opened where it lies: the plaintext stays between the nonce and the tag, so that a
// file chunk reaches the disk without being moved first.
struct OpenedBody {
  util::ByteBuffer body;

  std::span<const std::uint8_t> plaintext() const {
    return std::span(body).subspan(frame_nonce_size, body.size() - sealed_body_overhead);
  }
};

// FrameContext::open for a single message, keeping the body it opened.
util::Result<OpenedBody> open_frame(const SessionCipher& cipher, std::string_view associated_data,
                                    util::ByteBuffer body);

// Associated data of a file chunk: "{sender id}:{clip id}:{index}", the index being the chunk's byte offset
// divided by 262,144, in decimal.
std::string chunk_aad(std::string_view sender_id, std::string_view clip_id, std::uint64_t chunk_index);
// chunk_aad written over `aad`, whose memory the chunks of one transfer share.
void write_chunk_aad(std::string& aad, std::string_view sender_id, std::string_view clip_id,
                     std::uint64_t chunk_index);

}  // namespace velmoranth_core::crypto
