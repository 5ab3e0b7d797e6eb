#include "util/sha256.hpp"

#include <openssl/evp.h>

#include <memory>
#include <new>

#include "util/hex.hpp"

namespace velmoranth_core::util {

Sha256Digest sha256_parts(std::initializer_list<DigestPart> parts) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest calls fail only when memory runs out, which this program treats as fatal everywhere else too.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  for (const auto& part : parts) {
    if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) throw std::bad_alloc();
  }
  Sha256Digest digest{};
  if (EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1) throw std::bad_alloc();
  return digest;
}

std::string sha256_hex_parts(std::initializer_list<DigestPart> parts) {
  return hex_lower(sha256_parts(parts));
}

}  // namespace velmoranth_core::util
