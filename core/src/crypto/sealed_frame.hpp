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
#include <type_traits>
#include <utility>
#include <vector>

#include "crypto/pairing.hpp"
#include "platform/random.hpp"
#include "util/result.hpp"

namespace velmoranth_core::crypto {

inline constexpr std::size_t frame_nonce_size = 12;
inline constexpr std::size_t frame_tag_size = 16;
// What a sealed body adds to the plaintext: nonce and tag.
inline constexpr std::size_t sealed_body_overhead = frame_nonce_size + frame_tag_size;

// An allocator that leaves new elements default-initialised, which for bytes means untouched: sealing
// writes every byte of a frame, and zeroing a 256 KiB chunk first would cost a pass over it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// One whole sealed frame, length header included, ready to be written.
using SealedFrame = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const;
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// AES-256-GCM under one session key. The key schedule and hash key are prepared once, here, and never
// changed afterwards; every frame works on its own copy of them. So one cipher may be shared (through
// `std::shared_ptr<const SessionCipher>`) by the task that sends an exchange and the job that seals its
// file chunks, and used from both at once. The key bytes themselves are not kept.
class SessionCipher {
 public:
  explicit SessionCipher(std::span<const std::uint8_t, session_key_size> key);
  SessionCipher(const SessionCipher&) = delete;
  SessionCipher& operator=(const SessionCipher&) = delete;
  ~SessionCipher();

  // A context of its own for one frame on the calling thread, keyed and without a nonce yet.
  CipherContext frame_context() const;

 private:
  EVP_CIPHER_CTX* keyed_;
};

// Error "key length" unless the key is exactly 32 bytes.
util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key(std::span<const std::uint8_t> key);
// A stored key text: the context "key base64" over the decoder's error, or "key length".
util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key_text(std::string_view key_text);

// The whole frame, length header included: n + 32 bytes in one allocation. The nonce comes from `random`;
// when it delivers nothing, the program stops, as it does for a plaintext whose length the header cannot
// hold or inputs the cipher refuses (over 2^36 bytes).
SealedFrame seal_frame(const SessionCipher& cipher, std::string_view associated_data,
                       std::span<const std::uint8_t> plaintext,
                       platform::RandomSource& random = platform::system_random());
inline SealedFrame seal_frame(const SessionCipher& cipher, std::string_view associated_data,
                              std::string_view plaintext,
                              platform::RandomSource& random = platform::system_random()) {
  return seal_frame(cipher, associated_data,
                    std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()),
                    random);
}

// A received frame body opened where it lies: the plaintext stays between the nonce and the tag, so that a
// file chunk reaches the disk without being moved first.
struct OpenedBody {
  std::vector<std::uint8_t> body;

  std::span<const std::uint8_t> plaintext() const {
    return std::span(body).subspan(frame_nonce_size, body.size() - sealed_body_overhead);
  }
};

// open_frame without the final move of the plaintext to the front of the buffer.
util::Result<OpenedBody> open_frame_in_place(const SessionCipher& cipher, std::string_view associated_data,
                                             std::vector<std::uint8_t> body);

// Opens the body of a received frame (the bytes after the length header) in place and returns the same
// buffer cut to the plaintext. Errors: "ciphertext too short" for a body under 28 bytes, "decrypt failed"
// for a wrong key, wrong associated data or any changed bit; nothing of the plaintext is then returned.
util::Result<std::vector<std::uint8_t>> open_frame(const SessionCipher& cipher,
                                                   std::string_view associated_data,
                                                   std::vector<std::uint8_t> body);

// Associated data of a file chunk: "{sender id}:{clip id}:{index}", the index being the chunk's byte offset
// divided by 262,144, in decimal.
std::string chunk_aad(std::string_view sender_id, std::string_view clip_id, std::uint64_t chunk_index);

}  // namespace velmoranth_core::crypto
