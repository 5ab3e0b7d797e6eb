#include "crypto/openssl_handles.hpp"

#include <openssl/obj_mac.h>

#include "crypto/fatal.hpp"

namespace velmoranth_core::crypto::detail {

Group p256_group() {
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) detail::fatal("p-256 group");
  return group;
}

}  // namespace velmoranth_core::crypto::detail
