#include "protocol/frame.hpp"

#include <algorithm>

namespace velmoranth_core::protocol {

namespace {

util::Error frame_too_large(util::ErrorKind kind) { return util::Error(kind, "frame too large"); }

}  // namespace

util::Result<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> body) {
  if (body.size() > max_frame_body) return frame_too_large(util::ErrorKind::InvalidInput);
  const auto length = static_cast<std::uint32_t>(body.size());
  std::vector<std::uint8_t> frame;
  frame.reserve(frame_header_size + body.size());
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

util::Result<std::vector<std::uint8_t>> encode_frame(std::string_view body) {
  return encode_frame(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

util::Result<std::size_t> FrameReader::feed(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  if (header_filled_ < frame_header_size) {
    taken = std::min(frame_header_size - header_filled_, bytes.size());
    std::copy_n(bytes.begin(), taken, header_.begin() + static_cast<std::ptrdiff_t>(header_filled_));
    header_filled_ += taken;
    if (header_filled_ < frame_header_size) return taken;
  }
  if (!body_length_) {
    std::uint32_t length = 0;
    for (const auto byte : header_) length = (length << 8) | byte;
    if (length > max_frame_body) return frame_too_large(util::ErrorKind::InvalidData);
    body_length_ = length;
  }
  const auto rest = bytes.subspan(taken);
  const std::size_t wanted = std::min<std::size_t>(*body_length_ - body_.size(), rest.size());
  body_.reserve(body_capacity_after(wanted));
  body_.insert(body_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(wanted));
  return taken + wanted;
}

std::size_t FrameReader::body_capacity_after(std::size_t incoming) const {
  if (!body_length_) return body_.capacity();
  const std::size_t needed = body_.size() + std::min<std::size_t>(*body_length_ - body_.size(), incoming);
  if (needed <= body_.capacity()) return body_.capacity();
  // Grow geometrically for amortised copying, from what arrived and never past the announced length: a
  // connection that announces a large frame and trickles it holds about what it sent. The connection's
  // 64 KiB reads keep the number of regrowths small. A growth past half the length takes all of it: a
  // doubling just short of the length would be followed by one more copy, holding twice the length for a
  // moment instead of one and a half.
  const std::size_t grown = std::max(needed, 2 * body_.capacity());
  return grown > *body_length_ / 2 ? *body_length_ : grown;
}

std::span<std::uint8_t> FrameReader::body_room(std::size_t expected, std::size_t at_least) {
  if (!body_length_ || complete()) return {};
  const std::size_t wanted_capacity =
      std::min<std::size_t>(std::max(body_.capacity(), expected), *body_length_);
  if (wanted_capacity > body_.capacity()) body_.reserve(wanted_capacity);
  const std::size_t filled = body_.size();
  const std::size_t room = std::min<std::size_t>(body_.capacity(), *body_length_) - filled;
  if (room == 0 || room < at_least) return {};
  body_.resize(filled + room);
  return std::span(body_.data() + filled, room);
}

void FrameReader::body_received(std::span<const std::uint8_t> room, std::size_t count) {
  body_.resize(static_cast<std::size_t>(room.data() - body_.data()) + count);
}

util::ByteBuffer FrameReader::take_body() {
  util::ByteBuffer body = std::move(body_);
  *this = FrameReader();
  return body;
}

void FrameReader::reuse_body(util::ByteBuffer spent) {
  if (!body_.empty() || body_.capacity() >= spent.capacity()) return;
  spent.clear();
  body_ = std::move(spent);
}

util::Error FrameReader::end_of_stream() const {
  if (header_filled_ < frame_header_size) {
    return util::Error(util::ErrorKind::UnexpectedEof, "unexpected end of file");
  }
  return util::Error(util::ErrorKind::UnexpectedEof, "early eof");
}

util::Result<Plain> decode_clear_frame(std::span<const std::uint8_t> body) {
  auto decoded = decode_plain(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!decoded) return util::Error(util::ErrorKind::InvalidData, decoded.error().full());
  return decoded;
}

}  // namespace velmoranth_core::protocol
