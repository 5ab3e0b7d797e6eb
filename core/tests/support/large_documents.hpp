#pragma once

// JSON documents near a size limit, made of the shapes that cost a document builder the most per byte, for
// tests that measure what decoding them costs.

#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace velmoranth_test {

// Members that a decoder skips, for an object whose head (ending in a comma) is given by the test. `open` and
// `piece` start the filling, the piece repeats with commas between, and `tail` closes the object.
struct Filling {
  std::string_view name;
  std::string_view open;
  std::string piece;
  std::string_view tail;
};

inline const Filling skipped_fillings[] = {
    {"a skipped array of zeros", R"("x":[)", "0", "]}"},
    {"deep nesting", R"("x":[)", std::string(120, '[') + std::string(120, ']'), "]}"},
    {"many short strings", R"("x":[)", R"("a")", "]}"},
    {"many keys", "", R"("k":0)", "}"},
};

// The fillings a test runs through the decoder at `index` of its table: all of them through the first, and
// the first through each other decoder, since every decoder reads through the same reader.
inline std::span<const Filling> fillings_for(std::size_t index) {
  return std::span(skipped_fillings).first(index == 0 ? std::size(skipped_fillings) : 1);
}

// `head`, the filling repeated for as long as the whole document stays within `size` bytes, then `after`
// (what closes the document around the object).
inline std::string filled(std::string_view head, const Filling& filling, std::string_view after,
                          std::size_t size) {
  std::string text(head);
  text.reserve(size);
  text += filling.open;
  text += filling.piece;
  const std::size_t closing = filling.tail.size() + after.size();
  while (text.size() + 1 + filling.piece.size() + closing <= size) {
    text += ',';
    text += filling.piece;
  }
  text += filling.tail;
  text += after;
  return text;
}

}  // namespace velmoranth_test
