#pragma once

// Owning handles for the OpenSSL objects this module creates, so every early return releases them.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>
#include <memory>
#include <span>

namespace velmoranth_core::crypto::detail {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using BignumCtx = std::unique_ptr<BN_CTX, OpenSslFree<BN_CTX_free>>;
// Bignums here may hold a private scalar, so they are always wiped on release.
using SecretBignum = std::unique_ptr<BIGNUM, OpenSslFree<BN_clear_free>>;
using Group = std::unique_ptr<EC_GROUP, OpenSslFree<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, OpenSslFree<EC_POINT_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, OpenSslFree<EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, OpenSslFree<EVP_KDF_CTX_free>>;

Group p256_group();

// A parameter that hands `bytes` to OpenSSL, which only reads them.
OSSL_PARAM octets(const char* name, std::span<const std::uint8_t> bytes);

}  // namespace velmoranth_core::crypto::detail
