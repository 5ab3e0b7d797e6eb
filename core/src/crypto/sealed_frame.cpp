#include "crypto/sealed_frame.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "crypto/fatal.hpp"
#include "util/base64.hpp"

namespace velmoranth_core::crypto {

namespace {

// The length header counts nonce, ciphertext and tag in 32 bits.
constexpr std::size_t max_sealed_plaintext = std::numeric_limits<std::uint32_t>::max() - sealed_body_overhead;

// The cipher takes lengths as int, so longer inputs go in pieces.
constexpr std::size_t update_piece = std::size_t{1} << 30;

// Feeds `size` bytes to the cipher; `out` is null for associated data. Encrypts or decrypts as the context
// was set up, in place when `out == in`.
bool update(EVP_CIPHER_CTX* context, std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(size - done, update_piece);
    int written = 0;
    if (EVP_CipherUpdate(context, out == nullptr ? nullptr : out + done, &written, in + done,
                         static_cast<int>(piece)) != 1) {
      return false;
    }
    done += piece;
  }
  return true;
}

bool update_associated_data(EVP_CIPHER_CTX* context, std::string_view associated_data) {
  return update(context, nullptr, reinterpret_cast<const std::uint8_t*>(associated_data.data()),
                associated_data.size());
}

util::Error decrypt_failed() { return util::Error(util::ErrorKind::InvalidData, "decrypt failed"); }

}  // namespace

void CipherContextFree::operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }

SessionCipher::SessionCipher(std::span<const std::uint8_t, session_key_size> key)
    : keyed_(EVP_CIPHER_CTX_new()) {
  if (keyed_ == nullptr ||
      EVP_EncryptInit_ex2(keyed_, EVP_aes_256_gcm(), key.data(), nullptr, nullptr) != 1) {
    detail::fatal("aes-gcm key setup");
  }
}

// Freeing the context wipes the key schedule it holds.
SessionCipher::~SessionCipher() { EVP_CIPHER_CTX_free(keyed_); }

CipherContext SessionCipher::frame_context() const {
  // Copying only reads the prepared context, which is what makes sharing the cipher between threads safe.
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CIPHER_CTX_copy(context.get(), keyed_) != 1) detail::fatal("aes-gcm context");
  return context;
}

util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key(
    std::span<const std::uint8_t> key) {
  if (key.size() != session_key_size) return util::Error(util::ErrorKind::InvalidData, "key length");
  return std::make_shared<const SessionCipher>(
      std::span<const std::uint8_t, session_key_size>(key.data(), key.size()));
}

util::Result<std::shared_ptr<const SessionCipher>> session_cipher_from_key_text(std::string_view key_text) {
  auto decoded = util::base64_decode(key_text);
  if (!decoded) return std::move(decoded).error().context("key base64");
  auto cipher = session_cipher_from_key(*decoded);
  OPENSSL_cleanse(decoded->data(), decoded->size());
  return cipher;
}

void FrameContext::seal(std::string_view associated_data, std::span<const std::uint8_t> plaintext,
                        SealedFrame& frame, platform::RandomSource& random) {
  const std::size_t n = plaintext.size();
  if (n > max_sealed_plaintext) detail::fatal("sealed frame too large");
  frame.resize(n + 4 + sealed_body_overhead);
  const auto length = static_cast<std::uint32_t>(n + sealed_body_overhead);
  frame[0] = static_cast<std::uint8_t>(length >> 24);
  frame[1] = static_cast<std::uint8_t>(length >> 16);
  frame[2] = static_cast<std::uint8_t>(length >> 8);
  frame[3] = static_cast<std::uint8_t>(length);
  std::uint8_t* nonce = frame.data() + 4;
  std::uint8_t* ciphertext = nonce + frame_nonce_size;
  std::uint8_t* tag = ciphertext + n;

  if (auto filled = random.fill(std::span(nonce, frame_nonce_size)); !filled) {
    detail::fatal("random source: " + filled.error().full());
  }
  EVP_CIPHER_CTX* context = context_.get();
  int written = 0;
  // Encrypting straight from the caller's buffer into the frame gives the same bytes as copying the
  // plaintext in and encrypting in place, without the copy.
  if (EVP_CipherInit_ex2(context, nullptr, nullptr, nonce, 1, nullptr) != 1 ||
      !update_associated_data(context, associated_data) ||
      !update(context, ciphertext, plaintext.data(), n) || EVP_CipherFinal_ex(context, tag, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, frame_tag_size, tag) != 1) {
    detail::fatal("aes-gcm encrypt");
  }
}

util::Result<std::span<std::uint8_t>> FrameContext::open(std::string_view associated_data,
                                                         std::span<std::uint8_t> body) {
  if (body.size() < sealed_body_overhead) {
    return util::Error(util::ErrorKind::InvalidData, "ciphertext too short");
  }
  const std::size_t n = body.size() - sealed_body_overhead;
  std::uint8_t* nonce = body.data();
  std::uint8_t* text = nonce + frame_nonce_size;
  std::uint8_t* tag = text + n;

  EVP_CIPHER_CTX* context = context_.get();
  if (EVP_CipherInit_ex2(context, nullptr, nullptr, nonce, 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, frame_tag_size, tag) != 1 ||
      !update_associated_data(context, associated_data)) {
    return decrypt_failed();
  }
  // Decrypts in place, then the final step compares the tag in constant time. On a mismatch the
  // unauthenticated plaintext is wiped before the buffer is released.
  int written = 0;
  if (!update(context, text, text, n) || EVP_CipherFinal_ex(context, tag, &written) != 1) {
    OPENSSL_cleanse(body.data(), body.size());
    return decrypt_failed();
  }
  return std::span(text, n);
}

SealedFrame seal_frame(const SessionCipher& cipher, std::string_view associated_data,
                       std::span<const std::uint8_t> plaintext, platform::RandomSource& random) {
  SealedFrame frame;
  FrameContext(cipher).seal(associated_data, plaintext, frame, random);
  return frame;
}

util::Result<OpenedBody> open_frame(const SessionCipher& cipher, std::string_view associated_data,
                                    util::ByteBuffer body) {
  if (auto opened = FrameContext(cipher).open(associated_data, body); !opened)
    return std::move(opened).error();
  return OpenedBody{std::move(body)};
}

std::string chunk_aad(std::string_view sender_id, std::string_view clip_id, std::uint64_t chunk_index) {
  std::string aad;
  write_chunk_aad(aad, sender_id, clip_id, chunk_index);
  return aad;
}

void write_chunk_aad(std::string& aad, std::string_view sender_id, std::string_view clip_id,
                     std::uint64_t chunk_index) {
  std::array<char, 20> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), chunk_index).ptr;
  aad.clear();
  aad.append(sender_id).append(":").append(clip_id).append(":").append(digits.data(), end);
}

}  // namespace velmoranth_core::crypto
