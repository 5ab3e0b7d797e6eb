#pragma once

// Frames on a peer connection: a 4-byte big-endian body length, then the body. The same layout carries clear
// and sealed frames. This is the transport-free part: the connection code feeds the bytes it receives and
// reports the end of the stream. Its errors carry no mark of their own; the connection code passes them on
// with the transport mark (util::Error::mark_transport), as it does every failure of the connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/plain.hpp"
#include "util/byte_buffer.hpp"
#include "util/result.hpp"

namespace velmoranth_core::protocol {

// Largest body, inclusive, on both the reading and the writing side.
inline constexpr std::uint32_t max_frame_body = 16'777'216;
inline constexpr std::size_t frame_header_size = 4;

// Header and body in one buffer, ready for one write; "frame too large" (invalid input) above the limit.
util::Result<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> body);
util::Result<std::vector<std::uint8_t>> encode_frame(std::string_view body);

// Assembles one frame at a time from bytes as they arrive, however the stream splits them.
class FrameReader {
 public:
  // Takes from `bytes` what the current frame still needs and returns how many it took; the rest belongs to
  // the next frame. Fails with "frame too large" (invalid data) as soon as the header announces more than the
  // limit, before any body byte is taken; the reader then stays failed.
  util::Result<std::size_t> feed(std::span<const std::uint8_t> bytes);

  bool complete() const { return body_length_ && body_.size() == *body_length_; }
  // Bytes of the header still to come; none once it is whole.
  std::size_t header_missing() const { return frame_header_size - header_filled_; }
  // The body length the header announced, once the header is complete.
  std::optional<std::uint32_t> announced_length() const { return body_length_; }

  // The body of the completed frame; the reader starts over for the next one.
  util::ByteBuffer take_body();

  // Hands the reader a body that was taken and is done with, so that the next frames fill its memory
  // instead of new memory: a stream of file chunks then reads into the same few buffers over and over.
  // Only between frames, before any body byte arrived; a reader that holds body memory of its own already
  // keeps that and drops `spent`.
  void reuse_body(util::ByteBuffer spent);

  // Room right after the body bytes received so far, for reading straight from the socket into the body:
  // what the body has reserved and the frame still needs. A caller that `expects` bodies of up to that many
  // bytes (frames from a peer already authenticated) has that much reserved at once, capped at the announced
  // length; otherwise the reservation only follows the bytes that arrived. Empty when that room is under
  // `at_least` bytes, before the header is complete and once the body is. A room that is not empty must be
  // handed back through `body_received` before anything else is done with the reader.
  std::span<std::uint8_t> body_room(std::size_t expected, std::size_t at_least);
  // The first `count` bytes of `room` (from body_room) are the body's next bytes.
  void body_received(std::span<const std::uint8_t> room, std::size_t count);

  // The error for a stream that ends now: "unexpected end of file" inside the header (also before its first
  // byte), "early eof" inside the body.
  util::Error end_of_stream() const;

  // Memory the body holds now. It grows with the bytes that arrived, never with the announced length alone,
  // so a peer cannot make the reader claim 16 MiB by sending a header; a body handed back for reuse keeps
  // its own size.
  std::size_t body_capacity() const { return body_.capacity(); }
  // Body bytes received so far.
  std::size_t body_size() const { return body_.size(); }
  // What body_capacity() will be once feed() has taken `incoming` more bytes (of which the frame takes what
  // its body still needs): a caller that pays for the body's memory can pay before it grows.
  std::size_t body_capacity_after(std::size_t incoming) const;

 private:
  std::array<std::uint8_t, frame_header_size> header_{};
  std::size_t header_filled_ = 0;
  std::optional<std::uint32_t> body_length_;
  util::ByteBuffer body_;
};

// Decodes the body of a clear frame; a decode error becomes one of kind invalid data with the decoder's whole
// text.
util::Result<Plain> decode_clear_frame(std::span<const std::uint8_t> body);

}  // namespace velmoranth_core::protocol
