#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "discovery/dns_message.hpp"

using namespace velmoranth_core::discovery;

// Any datagram on the multicast DNS port is outside input; a packet that reads must write back to bytes that
// read as the same message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = dns::parse_message(std::span<const std::uint8_t>(data, size));
  if (!message.ok()) return 0;
  const std::vector<std::uint8_t> written = dns::write_message(*message);
  const auto again = dns::parse_message(written);
  if (written.size() <= dns::max_packet_size && (!again.ok() || !(*again == *message))) std::abort();
  return 0;
}
