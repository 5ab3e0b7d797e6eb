/*
 * Makes P-256 key pairs and turns one's own key and the peer's public key into a session key and a
 * confirmation code. generate_ephemeral_key draws a scalar and computes its public point;
 * derive_pairing_keys decodes and checks the peer's key, agrees on a shared x-coordinate and runs
 * HKDF over it twice. Bad peer input is returned as an error, while failures of the random source
 * or of OpenSSL's key operations end the program. Local buffers for the scalar and the shared
 * secret wipe themselves.
 */
#include "crypto/pairing.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <algorithm>
#include <bit>
#include <climits>

#include "crypto/fatal.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/openssl_handles.hpp"
#include "util/base64.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::crypto {

namespace {

// The order n of the P-256 group, big-endian.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51,
};

// Bytes that are wiped however the scope is left.
template <std::size_t N>
struct WipedBytes {
  std::array<std::uint8_t, N> bytes{};
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// 0 < k < n, decided without a branch or an early exit that depends on the bytes of k: a subtraction k - n
// that borrows out of the top byte means k < n.
bool scalar_in_range(std::span<const std::uint8_t, 32> k) {
  unsigned borrow = 0;
  unsigned any_bit = 0;
  for (std::size_t i = k.size(); i-- > 0;) {
    // The result lies between -256 and 255 and wraps when negative, so bit 8 is set exactly when
    // this byte borrows: 0x50 - 0x51 gives 0xFF in the low byte and a borrow of 1.
    const unsigned difference = unsigned{k[i]} - unsigned{group_order[i]} - borrow;
    borrow = (difference >> 8) & 1u;
    any_bit |= k[i];
  }
  // Negating any value from 1 to 255 sets the top bit, and negating 0 leaves it clear, so the
  // shift gives 1 for a nonzero k without a comparison.
  const unsigned nonzero = (0u - any_bit) >> (sizeof(unsigned) * CHAR_BIT - 1);
  return (borrow & nonzero) == 1u;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The point is the last 65 of the 91 bytes, from offset 26. The span refers into `der`, which must
// outlive it.
std::span<const std::uint8_t, 65> point_of(const PublicKeyDer& der) {
  return std::span<const std::uint8_t, 65>(der.data() + der.size() - 65, 65);
}

// `selection` must fit the parameters: a key pair brings the private scalar, a public key only the
// point. Failure is fatal because callers pass only a key made here or a peer point that
// parse_public_key has accepted.
detail::Pkey import_key(int selection, OSSL_PARAM* params) {
  const detail::PkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, selection, params) != 1) {
    detail::fatal("key agreement: import key");
  }
  return detail::Pkey(key);
}

// z = the x-coordinate of k·P, 32 bytes big-endian.
void agree(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t, 65> own_point,
           const UncompressedPoint& peer_point, std::span<std::uint8_t, 32> z) {
  char group_name[] = "prime256v1";
  // Integer parameters are read in the machine's byte order.
  WipedBytes<32> native_secret;
  if constexpr (std::endian::native == std::endian::little) {
    std::reverse_copy(secret.begin(), secret.end(), native_secret.bytes.begin());
  } else {
    std::copy(secret.begin(), secret.end(), native_secret.bytes.begin());
  }
  // The parameters point at the local buffers and the caller's spans instead of copying them, so
  // these must stay alive until import_key returns.
  OSSL_PARAM own_params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
      detail::octets(OSSL_PKEY_PARAM_PUB_KEY, own_point),
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native_secret.bytes.data(),
                              native_secret.bytes.size()),
      OSSL_PARAM_construct_end(),
  };
  OSSL_PARAM peer_params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
      detail::octets(OSSL_PKEY_PARAM_PUB_KEY, peer_point),
      OSSL_PARAM_construct_end(),
  };
  const auto own = import_key(EVP_PKEY_KEYPAIR, own_params);
  const auto peer = import_key(EVP_PKEY_PUBLIC_KEY, peer_params);

  const detail::PkeyCtx context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  // Goes in as the room in z and comes back as the bytes written; anything but 32 would leave part
  // of z unset, so it is treated as a failure.
  std::size_t length = z.size();
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(context.get(), z.data(), &length) != 1 || length != z.size()) {
    detail::fatal("key agreement: derive");
  }
}

}  // namespace

EphemeralKey::EphemeralKey(const Scalar& secret, const PublicKeyDer& public_key_der)
    : secret_(secret), public_key_der_(public_key_der) {}

// Moving a std::array of bytes copies it, so the source still holds the scalar until it is wiped
// here.
EphemeralKey::EphemeralKey(EphemeralKey&& other) noexcept
    : secret_(other.secret_), public_key_der_(other.public_key_der_) {
  OPENSSL_cleanse(other.secret_.data(), other.secret_.size());
}

EphemeralKey& EphemeralKey::operator=(EphemeralKey&& other) noexcept {
  // Without this test, assigning a key to itself would wipe its own scalar.
  if (this != &other) {
    secret_ = other.secret_;
    public_key_der_ = other.public_key_der_;
    OPENSSL_cleanse(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

EphemeralKey::~EphemeralKey() { OPENSSL_cleanse(secret_.data(), secret_.size()); }

EphemeralKey generate_ephemeral_key(platform::RandomSource& random) {
  WipedBytes<32> k;
  do {
    // Each attempt refills all 32 bytes. A value out of range is thrown away, as reducing it
    // modulo n would make small scalars more likely; n is so close to 2^256 that about one draw in
    // 2^32 is repeated.
    if (auto filled = random.fill(k.bytes); !filled) detail::fatal("random source: " + filled.error().full());
  } while (!scalar_in_range(k.bytes));

  const auto group = detail::p256_group();
  const detail::SecretBignum scalar(BN_secure_new());
  const detail::Point point(EC_POINT_new(group.get()));
  const detail::BignumCtx bn_context(BN_CTX_secure_new());
  if (!scalar || !point || !bn_context ||
      BN_bin2bn(k.bytes.data(), k.bytes.size(), scalar.get()) == nullptr) {
    detail::fatal("out of memory");
  }
  // Must be set before the multiplication, where it asks OpenSSL for its constant-time paths on
  // the private scalar.
  BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
  // The scalar in this position multiplies the group's generator; the two null arguments leave out
  // the second term.
  if (EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, bn_context.get()) != 1) {
    detail::fatal("public key");
  }
  UncompressedPoint encoded{};
  // Returns the number of bytes written, or 0 on failure, so one comparison with 65 covers both.
  if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                         encoded.size(), bn_context.get()) != encoded.size()) {
    detail::fatal("encode spki");
  }
  return EphemeralKey(k.bytes, encode_public_key(encoded));
}

util::Result<PairingKeys> derive_pairing_keys(const EphemeralKey& own,
                                              std::string_view peer_public_key_text) {
  auto decoded = util::base64_decode(util::trim_white_space(peer_public_key_text));
  if (!decoded) return std::move(decoded).error().context("public key base64");
  // Has to come before agree: a malformed or off-curve key is returned as an error here, whereas
  // import_key would stop the program over it.
  VM_TRY(const UncompressedPoint peer_point, parse_public_key(*decoded));

  WipedBytes<32> shared;
  agree(own.secret_, point_of(own.public_key_der_), peer_point, shared.bytes);

  PairingKeys keys;
  VM_TRY_STATUS(hkdf_sha256(bytes_of(PAIRING_HKDF_SALT), shared.bytes, bytes_of(SESSION_KEY_INFO), keys.key));
  std::array<std::uint8_t, 4> code_bytes{};
  // Same salt and secret as for the session key; only the info text differs, which makes the two
  // outputs independent, so showing the code does not reveal the key.
  VM_TRY_STATUS(
      hkdf_sha256(bytes_of(PAIRING_HKDF_SALT), shared.bytes, bytes_of(CONFIRMATION_CODE_INFO), code_bytes));
  // Joined big-endian by shifts, so both devices get the same number whatever their byte order: 00
  // 0F 42 41 is 1,000,001, which gives the code "000001".
  const std::uint32_t derived = (std::uint32_t{code_bytes[0]} << 24) | (std::uint32_t{code_bytes[1]} << 16) |
                                (std::uint32_t{code_bytes[2]} << 8) | std::uint32_t{code_bytes[3]};
  keys.code = confirmation_code(derived);
  return keys;
}

std::string confirmation_code(std::uint32_t derived) {
  std::string code(6, '0');
  std::uint32_t rest = derived % 1'000'000;
  // Writes the lowest digit last in the string and works forwards; positions that receive no
  // significant digit get '0', so 42 becomes "000042".
  for (std::size_t i = code.size(); i-- > 0;) {
    code[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return code;
}

}  // namespace velmoranth_core::crypto
