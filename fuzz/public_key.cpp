#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "crypto/pairing.hpp"
#include "crypto/public_key.hpp"
#include "platform/fake/random.hpp"
#include "util/base64.hpp"

using namespace velmoranth_core;

// A key that is accepted encodes back to a SubjectPublicKeyInfo that reads as the same point (byte for byte
// when it came uncompressed), and the derivation accepts exactly what the parser accepts. The raw input is
// also tried as a key text, for the trimming and base64 steps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto own = [] {
    platform::fake::FakeRandom random(1);
    return crypto::generate_ephemeral_key(random);
  }();
  const std::span<const std::uint8_t> der(data, size);
  const auto parsed = crypto::parse_public_key(der);
  if (parsed.ok()) {
    const auto encoded = crypto::encode_public_key(*parsed);
    const auto again = crypto::parse_public_key(encoded);
    if (!again.ok() || *again != *parsed) std::abort();
    if (size == encoded.size() && !std::equal(encoded.begin(), encoded.end(), der.begin())) std::abort();
  }
  if (crypto::derive_pairing_keys(own, util::base64_encode(der)).ok() != parsed.ok()) std::abort();
  (void)crypto::derive_pairing_keys(own, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
