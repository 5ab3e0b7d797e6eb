#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/frame.hpp"

using namespace velmoranth_core::protocol;

// The first byte chooses how the stream is split into reads; the rest is the stream. Every frame the reader
// completes must be exactly the bytes it took, a refused length must really be above the limit, and the end
// of the stream must be described by where it stopped (a clean end between frames counts as inside a header).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  FrameReader reader;
  std::size_t frame_start = 0;
  std::size_t position = 0;
  while (position < stream.size()) {
    auto chunk = stream.subspan(position, std::min(piece, stream.size() - position));
    while (!chunk.empty()) {
      const auto taken = reader.feed(chunk);
      if (!taken.ok()) {
        const auto header = stream.subspan(frame_start, frame_header_size);
        const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                     (std::uint32_t{header[2]} << 8) | header[3];
        if (length <= max_frame_body || position > frame_start + frame_header_size) std::abort();
        return 0;
      }
      position += *taken;
      chunk = chunk.subspan(*taken);
      if (!reader.complete()) continue;
      const auto body = reader.take_body();
      const auto frame = encode_frame(body);
      if (!frame.ok() || !std::equal(frame->begin(), frame->end(), stream.begin() + frame_start,
                                     stream.begin() + static_cast<std::ptrdiff_t>(position))) {
        std::abort();
      }
      (void)decode_clear_frame(body);
      frame_start = position;
    }
  }
  const bool in_header = position - frame_start < frame_header_size;
  if (reader.end_of_stream().full() != (in_header ? "unexpected end of file" : "early eof")) std::abort();
  return 0;
}
