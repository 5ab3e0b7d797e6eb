/*
 * Bounds the memory that decoding a body of the largest size may take, for each decoder that reads
 * outside input. A table pairs every decoder with the start of an object it accepts, and the test
 * pads that start with each filling meant for it. Every decode must succeed, so the limit is
 * measured on complete work and not on an early refusal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/beacon.hpp"
#include "protocol/frame.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/secure.hpp"
#include "support/allocation_counter.hpp"
#include "support/large_documents.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::protocol;

namespace {

struct Decoder {
  std::string_view name;
  std::string_view head;  // an object of this decoder's, open for more members
  std::function<bool(std::string_view)> decodes;
};

const Decoder decoders[] = {
    {"clear frame", R"({"type":"ack",)",
     [](std::string_view body) {
       // The span views the same characters without copying them, so the conversion adds nothing
       // to the measured peak.
       const std::span bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
       return decode_clear_frame(bytes).ok();
     }},
    {"hello in a clear frame", R"({"type":"hello","v":1,"id":"i","name":"n","platform":"p","port":1,)",
     [](std::string_view body) { return decode_plain(body).ok(); }},
    {"beacon", R"({"app":"a","v":1,"id":"i","name":"n","platform":"p","port":1,)",
     [](std::string_view datagram) { return decode_beacon(datagram).ok(); }},
    {"opened sealed message", R"({"type":"unpair",)",
     [](std::string_view plaintext) { return decode_secure_msg(plaintext).ok(); }},
    {"rich text", R"({"text":"t",)", [](std::string_view bytes) { return decode_rich_text(bytes).ok(); }},
};

}  // namespace

TEST(DecodeMemory, InputAtTheFrameLimitCostsAtMostThreeTimesItsSize) {
  // The index is needed besides the decoder itself, because the fillings are chosen by position in
  // the table. Reordering the table changes which fillings a decoder gets.
  for (std::size_t index = 0; index < std::size(decoders); ++index) {
    const auto& decoder = decoders[index];
    for (const auto& filling : velmoranth_test::fillings_for(index)) {
      const std::string body = velmoranth_test::filled(decoder.head, filling, "", max_frame_body);
      // The cap makes a decoder that builds what it skips fail at once instead of taking gigabytes.
      const velmoranth_test::AllocationCounter counter(4 * body.size());
      const bool decoded = decoder.decodes(body);
      // Read before the checks below, whose messages may allocate memory of their own.
      const std::uint64_t peak = counter.peak();
      EXPECT_FALSE(counter.refused());
      EXPECT_TRUE(decoded) << decoder.name << ", " << filling.name;
      // The bound lies under the cap, so a moderate excess still finishes and reports its size.
      // For a 16 MiB body the bound is 48 MiB and the cap 64 MiB.
      EXPECT_LE(peak, 3 * body.size())
          << decoder.name << ", " << filling.name << ": peak " << peak << " bytes for " << body.size();
    }
  }
}
