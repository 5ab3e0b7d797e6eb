/*
 * Derives key bytes through OpenSSL's HKDF, which runs extract and expand in one call. A request
 * that is too long comes back as an error, while a failure inside OpenSSL stops the program.
 */
#include "crypto/hkdf.hpp"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include "crypto/fatal.hpp"
#include "crypto/openssl_handles.hpp"

namespace velmoranth_core::crypto {

util::Status hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                         std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // Checked first, so an oversized request returns an error instead of reaching the fatal call on
  // a failed derive.
  if (out.size() > hkdf_sha256_max_output) {
    return util::Error(util::ErrorKind::InvalidInput,
                       fmt::format("hkdf output of {} bytes is over {}", out.size(), hkdf_sha256_max_output));
  }
  const detail::Kdf kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
  if (!kdf) detail::fatal("hkdf unavailable");
  const detail::KdfCtx context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) detail::fatal("hkdf context");
  // A writable array, as OpenSSL's parameter takes a non-const char pointer; the length 0 given
  // below makes it measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      detail::octets(OSSL_KDF_PARAM_SALT, salt),
      detail::octets(OSSL_KDF_PARAM_KEY, input_key),
      detail::octets(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) detail::fatal("hkdf derive");
  return {};
}

}  // namespace velmoranth_core::crypto
