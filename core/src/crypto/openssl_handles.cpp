#include "crypto/openssl_handles.hpp"

#include <openssl/obj_mac.h>

#include "crypto/fatal.hpp"

namespace velmoranth_core::crypto::detail {

Group p256_group() {
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) detail::fatal("p-256 group");
  return group;
}

OSSL_PARAM octets(const char* name, std::span<const std::uint8_t> bytes) {
  // OpenSSL refuses a null buffer even of length 0, which an empty span may carry.
  static const std::uint8_t empty = 0;
  // It only reads these buffers; its parameter type has no const member.
  auto* data = const_cast<std::uint8_t*>(bytes.empty() ? &empty : bytes.data());
  return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
}

}  // namespace velmoranth_core::crypto::detail
