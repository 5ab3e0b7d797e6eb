#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "platform/fake/random.hpp"

using namespace velmoranth_core;

// Input: one byte n, then n bytes of associated data, then a frame body. Opening any body must not crash and
// can only give back the bytes between nonce and tag; sealing the body's bytes must open back to them, and
// not once one bit of the sealed body is flipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto cipher =
      std::move(crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, 0x24))).value();
  static platform::fake::FakeRandom random;
  if (size == 0) return 0;
  const std::size_t aad_size = std::min<std::size_t>(data[0], size - 1);
  const std::string aad(data + 1, data + 1 + aad_size);
  const util::ByteBuffer body(data + 1 + aad_size, data + size);

  const auto opened = crypto::open_frame(*cipher, aad, body);
  if (opened.ok() && opened->plaintext().size() + crypto::sealed_body_overhead != body.size()) std::abort();

  const auto frame = crypto::seal_frame(*cipher, aad, body, random);
  util::ByteBuffer sealed(frame.begin() + 4, frame.end());
  const auto round_trip = crypto::open_frame(*cipher, aad, sealed);
  if (!round_trip.ok() || !std::ranges::equal(round_trip->plaintext(), body)) std::abort();

  const std::size_t bit = (std::size_t{data[0]} * 131 + size) % (sealed.size() * 8);
  sealed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  if (crypto::open_frame(*cipher, aad, std::move(sealed)).ok()) std::abort();
  return 0;
}
