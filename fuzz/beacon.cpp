#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/beacon.hpp"

using namespace velmoranth_core::protocol;

// Any datagram is outside input; an accepted beacon must re-encode to one that decodes to the same record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = decode_beacon(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  const std::string canonical = encode_beacon(*decoded);
  const auto again = decode_beacon(canonical);
  if (!again.ok() || !(*again == *decoded) || encode_beacon(*again) != canonical) std::abort();
  if (beacon_accepted(*decoded, decoded->id)) std::abort();  // never our own
  return 0;
}
