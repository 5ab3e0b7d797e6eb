#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoranth_core::clipboard {

// The largest fragment a read keeps; a larger one is dropped and the copy stays plain text.
inline constexpr std::size_t max_html_fragment_bytes = 2'097'152;

// Byte offsets of the fragment within the whole "HTML Format" data.
struct FragmentRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const FragmentRange&, const FragmentRange&) = default;
};

// Reads the StartFragment and EndFragment offsets from the header lines ("name:value") at the top of the
// data. Without them the range is the whole data. A line without a colon, or an offset that is not a plain
// unsigned decimal, ends the scan; offsets found before it stay. The range is not checked against the data.
FragmentRange scan_html_header(std::string_view data);

// The html of the "HTML Format" data, or nothing when it is not usable: the data is not valid UTF-8, the
// offsets fall outside the data, are reversed or split a character, or the fragment is blank or larger
// than max_html_fragment_bytes.
std::optional<std::string> html_fragment(std::span<const std::uint8_t> data);

// The "HTML Format" data for an html fragment: a 103-byte header with four 10-digit offsets, a minimal
// document around the fragment, no terminating zero; 181 + fragment size bytes.
std::string html_block(std::string_view fragment);

}  // namespace velmoranth_core::clipboard
