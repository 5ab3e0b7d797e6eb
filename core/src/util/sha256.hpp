#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmoranth_core::util {

// One part of a digest's input: a text or any contiguous run of bytes. A literal is taken as a text, so its
// terminating zero is not part of the input.
class DigestPart {
 public:
  DigestPart(std::string_view text) : data_(text.data()), size_(text.size()) {}
  DigestPart(const char* text) : DigestPart(std::string_view(text)) {}
  template <std::ranges::contiguous_range Bytes>
  requires(sizeof(std::ranges::range_value_t<Bytes>) == 1 && !std::is_array_v<Bytes>)
      DigestPart(const Bytes& bytes)
      : data_(std::ranges::data(bytes)), size_(std::ranges::size(bytes)) {}

  const void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const void* data_;
  std::size_t size_;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of the parts joined with nothing between them.
Sha256Digest sha256_parts(std::initializer_list<DigestPart> parts);

// The same digest as 64 lowercase hexadecimal digits.
std::string sha256_hex_parts(std::initializer_list<DigestPart> parts);

}  // namespace velmoranth_core::util
