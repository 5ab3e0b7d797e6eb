#pragma once

// Pairing: each side makes a fresh P-256 key pair, the two swap public keys, and each derives the same
// session key and six-digit confirmation code from its own secret and the other's public key.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/public_key.hpp"
#include "platform/random.hpp"
#include "util/result.hpp"

namespace velmoranth_core::crypto {

// Every device must use the same three texts, or pairing gives different keys and codes on the two sides.
inline constexpr std::string_view PAIRING_HKDF_SALT = "velmoranth-v1";
inline constexpr std::string_view SESSION_KEY_INFO = "session-key-v1";
inline constexpr std::string_view CONFIRMATION_CODE_INFO = "pairing-code-1";

inline constexpr std::size_t session_key_size = 32;
using SessionKey = std::array<std::uint8_t, session_key_size>;

class EphemeralKey;

// Draws the private scalar from `random` by rejection (never reduced modulo the group order). A random
// source that delivers nothing stops the program.
EphemeralKey generate_ephemeral_key(platform::RandomSource& random = platform::system_random());

struct PairingKeys {
  std::string code;  // six decimal digits
  SessionKey key;
};

// `peer_public_key_text` is the other device's `publicKey`: base64 of its SubjectPublicKeyInfo, white space
// around it allowed. Errors: the context "public key base64" over the decoder's error, or "public key: ..."
// from `parse_public_key`.
util::Result<PairingKeys> derive_pairing_keys(const EphemeralKey& own, std::string_view peer_public_key_text);

// The key pair of one pairing attempt. Held only in memory; the private scalar is wiped when the key is
// dropped or moved from, and it cannot be copied.
class EphemeralKey {
 public:
  EphemeralKey(EphemeralKey&& other) noexcept;
  EphemeralKey& operator=(EphemeralKey&& other) noexcept;
  EphemeralKey(const EphemeralKey&) = delete;
  EphemeralKey& operator=(const EphemeralKey&) = delete;
  ~EphemeralKey();

  // The 91-byte SubjectPublicKeyInfo with the uncompressed point; its base64 text goes on the wire.
  const PublicKeyDer& public_key_der() const { return public_key_der_; }

 private:
  using Scalar = std::array<std::uint8_t, 32>;

  EphemeralKey(const Scalar& secret, const PublicKeyDer& public_key_der);

  friend EphemeralKey generate_ephemeral_key(platform::RandomSource& random);
  friend util::Result<PairingKeys> derive_pairing_keys(const EphemeralKey& own,
                                                       std::string_view peer_public_key_text);

  Scalar secret_;  // big-endian, 1 <= k < n
  PublicKeyDer public_key_der_;
};

// The code for the number c taken from the key derivation: c mod 1,000,000 as six digits, zero-padded.
std::string confirmation_code(std::uint32_t derived);

}  // namespace velmoranth_core::crypto
