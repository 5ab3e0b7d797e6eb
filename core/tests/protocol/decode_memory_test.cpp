#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/frame.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/secure.hpp"
#include "support/counting_allocator.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::protocol;

namespace {

// `head`, then `piece` repeated with commas between for as long as the whole, `tail` included, stays within
// `size` bytes.
std::string filled(std::string_view head, std::string_view piece, std::string_view tail, std::size_t size) {
  std::string text(head);
  text.reserve(size);
  text += piece;
  while (text.size() + 1 + piece.size() + tail.size() <= size) {
    text += ',';
    text += piece;
  }
  text += tail;
  return text;
}

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Members a decoder skips, in the shapes that cost a document builder the most per byte.
struct Filling {
  std::string_view name;
  std::string open;  // after the head, which ends with a comma
  std::string piece;
  std::string_view tail;
};

const Filling fillings[] = {
    {"a skipped array of zeros", R"("x":[)", "0", "]}"},
    {"deep nesting", R"("x":[)", nested_arrays(120), "]}"},
    {"many short strings", R"("x":[)", R"("a")", "]}"},
    {"many keys", "", R"("k":0)", "}"},
};

struct Decoder {
  std::string_view name;
  std::string_view head;
  std::function<bool(std::string_view)> decodes;
};

const Decoder decoders[] = {
    {"clear frame", R"({"type":"ack",)",
     [](std::string_view body) {
       const std::span bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
       return decode_clear_frame(bytes).ok();
     }},
    {"opened sealed message", R"({"type":"unpair",)",
     [](std::string_view plaintext) { return decode_secure_msg(plaintext).ok(); }},
    {"rich text", R"({"text":"t",)", [](std::string_view bytes) { return decode_rich_text(bytes).ok(); }},
};

}  // namespace

TEST(DecodeMemory, InputAtTheFrameLimitCostsAtMostThreeTimesItsSize) {
  for (const auto& decoder : decoders) {
    for (const auto& filling : fillings) {
      const std::string body =
          filled(std::string(decoder.head) + filling.open, filling.piece, filling.tail, max_frame_body);
      bool decoded = false;
      const std::size_t peak =
          velmoranth_test::counting_allocator::peak_of([&] { decoded = decoder.decodes(body); });
      EXPECT_TRUE(decoded) << decoder.name << ", " << filling.name;
      EXPECT_LE(peak, 3 * body.size())
          << decoder.name << ", " << filling.name << ": peak " << peak << " bytes for " << body.size();
    }
  }
}
