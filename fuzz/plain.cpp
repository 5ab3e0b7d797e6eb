#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/plain.hpp"

using namespace velmoranth_core::protocol;

// Whatever the decoder accepts must re-encode to a canonical body that decodes to the same message and
// encodes identically again: peers see one form per message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = decode_plain(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  const std::string canonical = encode_plain(*decoded);
  const auto again = decode_plain(canonical);
  if (!again.ok() || !(*again == *decoded) || encode_plain(*again) != canonical) std::abort();
  return 0;
}
