#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/secure.hpp"

using namespace velmoranth_core::protocol;

// Whatever the decoder accepts must re-encode to a canonical plaintext that decodes to the same message and
// encodes identically again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = decode_secure_msg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  const std::string canonical = encode_secure_msg(*decoded);
  const auto again = decode_secure_msg(canonical);
  if (!again.ok() || !(*again == *decoded) || encode_secure_msg(*again) != canonical) std::abort();
  return 0;
}
