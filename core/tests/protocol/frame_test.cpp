/*
 * Exercises the framing of messages on a byte stream: a four-byte big-endian length followed by
 * the body. Encoding is checked directly, and its output then drives the reader, which is fed in
 * pieces, asked whether a frame is complete and emptied before it goes on to the next one. Further
 * tests cover the size limit, a stream that ends early, and how body memory is reserved, filled in
 * place and handed back for reuse. The helpers turn text, lengths and taken bodies into plain
 * vectors that can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/frame.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::protocol;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Each cast keeps the low eight bits of the shifted value, so 0x010203 gives 00 01 02 03.
std::vector<std::uint8_t> header(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Copies the body into a plain vector for comparison. Taking it also empties the reader, which is
// what lets the next frame start.
std::vector<std::uint8_t> take_body(FrameReader& reader) {
  const auto body = reader.take_body();
  return {body.begin(), body.end()};
}

// Feeds the stream in pieces of `piece` bytes and collects every completed body; stops at the first error.
struct Collected {
  std::vector<std::vector<std::uint8_t>> bodies;
  std::optional<util::Error> error;
  std::size_t consumed = 0;
};

// One piece may hold the end of one frame and the start of others, and feed stops at the end of
// the current frame. The rest of the piece is therefore offered again until it is used up. Taking
// each completed body at once is what keeps this loop moving, since a reader holding a complete
// frame accepts zero bytes.
Collected feed_in_pieces(std::span<const std::uint8_t> stream, std::size_t piece) {
  Collected out;
  FrameReader reader;
  for (std::size_t start = 0; start < stream.size(); start += piece) {
    auto chunk = stream.subspan(start, std::min(piece, stream.size() - start));
    while (!chunk.empty()) {
      const auto taken = reader.feed(chunk);
      if (!taken) {
        out.error = taken.error();
        return out;
      }
      out.consumed += *taken;
      chunk = chunk.subspan(*taken);
      if (reader.complete()) out.bodies.push_back(take_body(reader));
    }
  }
  if (reader.complete()) out.bodies.push_back(take_body(reader));
  return out;
}

}  // namespace

TEST(Frame, EncodesBigEndianLengthThenBody) {
  const auto empty = encode_frame(std::string_view());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, header(0));

  const auto frame = encode_frame(std::string_view(R"({"type":"ack"})"));
  ASSERT_TRUE(frame.ok());
  auto expected = header(14);
  const auto body = bytes_of(R"({"type":"ack"})");
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(*frame, expected);

  // The length 0x010203, or 66051, has a different value in each byte, so a swapped byte order
  // would show.
  const std::vector<std::uint8_t> long_body(0x010203, 0xAB);
  const auto long_frame = encode_frame(long_body);
  ASSERT_TRUE(long_frame.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(long_frame->begin(), long_frame->begin() + 4), header(0x010203));
  EXPECT_EQ(long_frame->size(), 4u + long_body.size());
}

TEST(Frame, LimitIsInclusiveOnBothSides) {
  std::vector<std::uint8_t> body(max_frame_body, 0x5A);
  const auto at_limit = encode_frame(body);
  ASSERT_TRUE(at_limit.ok());
  // The limit is 0x1000000, or 16 MiB, and a body of exactly that size passes both the encoder and
  // the reader.
  EXPECT_EQ(std::vector<std::uint8_t>(at_limit->begin(), at_limit->begin() + 4), header(0x1000000));

  FrameReader reader;
  const auto taken = reader.feed(*at_limit);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, at_limit->size());
  ASSERT_TRUE(reader.complete());
  EXPECT_EQ(take_body(reader), body);

  body.push_back(0x5A);
  const auto over = encode_frame(body);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().full(), "frame too large");
  // The kind tells the two sides apart: the encoder blames its caller with InvalidInput, while the
  // reader reports InvalidData for the same text.
  EXPECT_EQ(over.error().kind(), util::ErrorKind::InvalidInput);
}

TEST(Frame, ReaderRefusesAnOversizedLengthFromTheHeaderAlone) {
  FrameReader reader;
  const auto too_large = reader.feed(header(max_frame_body + 1));
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().full(), "frame too large");
  EXPECT_EQ(too_large.error().kind(), util::ErrorKind::InvalidData);

  // Once failed, the reader takes nothing more: the connection is of no further use.
  const auto again = reader.feed(bytes_of("{}"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().full(), "frame too large");

  // The largest 32-bit length guards against a size check that wraps around when the header size
  // is added.
  const auto largest = FrameReader().feed(header(0xFFFFFFFF));
  ASSERT_FALSE(largest.ok());
  EXPECT_EQ(largest.error().full(), "frame too large");
}

TEST(Frame, EndOfStreamTextsDependOnWhereTheStreamStopped) {
  struct Case {
    std::vector<std::uint8_t> received;
    std::string_view text;
  };
  // Announces ten bytes but delivers two. The text changes as soon as the header is whole: up to
  // three bytes received give "unexpected end of file", four or more give "early eof".
  auto inside_body = header(10);
  inside_body.insert(inside_body.end(), {'{', '"'});
  const Case cases[] = {
      {{}, "unexpected end of file"},
      {{0x00, 0x00}, "unexpected end of file"},
      {{0x00, 0x00, 0x00}, "unexpected end of file"},
      {header(10), "early eof"},
      {inside_body, "early eof"},
  };
  for (const auto& [received, text] : cases) {
    FrameReader reader;
    const auto taken = reader.feed(received);
    // Stopping short is no error for feed, which cannot know whether more will come. Only
    // end_of_stream turns the unfinished state into one.
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(*taken, received.size());
    ASSERT_FALSE(reader.complete());
    const auto error = reader.end_of_stream();
    EXPECT_EQ(error.full(), text);
    EXPECT_EQ(error.kind(), util::ErrorKind::UnexpectedEof);
  }
}

TEST(Frame, ReassemblesFramesHoweverTheStreamIsSplit) {
  std::vector<std::uint8_t> stream;
  // An empty body in the middle checks that a frame can be complete with its header alone and does
  // not swallow the frame after it.
  const std::vector<std::vector<std::uint8_t>> bodies = {bytes_of(R"({"type":"secure","from":"A"})"),
                                                         {},
                                                         std::vector<std::uint8_t>(70'000, 0x01),
                                                         bytes_of("x")};
  for (const auto& body : bodies) {
    const auto frame = encode_frame(body);
    ASSERT_TRUE(frame.ok());
    stream.insert(stream.end(), frame->begin(), frame->end());
  }
  // The sizes sit around the four-byte header: 3 splits it, 4 ends right after it and 5 brings one
  // more byte along. The last size delivers all four frames in one piece.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{4096}, stream.size()}) {
    const auto collected = feed_in_pieces(stream, piece);
    ASSERT_FALSE(collected.error) << piece;
    EXPECT_EQ(collected.consumed, stream.size()) << piece;
    EXPECT_EQ(collected.bodies, bodies) << piece;
  }
}

TEST(Frame, TakesOnlyTheBytesOfTheCurrentFrame) {
  auto stream = header(2);
  // The two zero bytes after the body belong to the next header, so feed must stop at 4 + 2 = 6.
  stream.insert(stream.end(), {'{', '}', 0x00, 0x00});
  FrameReader reader;
  const auto taken = reader.feed(stream);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, 6u);
  ASSERT_TRUE(reader.complete());
  EXPECT_EQ(*reader.feed(std::span(stream).subspan(6)), 0u);  // a complete frame takes nothing more
  EXPECT_EQ(take_body(reader), bytes_of("{}"));
}

TEST(Frame, BodyMemoryFollowsTheBytesThatArrivedNotTheAnnouncedLength) {
  FrameReader reader;
  ASSERT_TRUE(reader.feed(header(max_frame_body)).ok());
  EXPECT_EQ(reader.body_capacity(), 0u);
  const std::vector<std::uint8_t> some(100, 0x20);
  ASSERT_TRUE(reader.feed(some).ok());
  // Twice the 100 bytes received leaves room for growth by doubling, yet stays far below the 16
  // MiB announced.
  EXPECT_LE(reader.body_capacity(), 200u);

  // Filled a byte at a time, a short frame never holds more than its own length.
  FrameReader small;
  ASSERT_TRUE(small.feed(header(1000)).ok());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(small.feed(std::span(some).first(1)).ok());
  ASSERT_TRUE(small.complete());
  EXPECT_EQ(small.body_capacity(), 1000u);
}

TEST(Frame, BodyRoomTakesSocketReadsStraightIntoTheBody) {
  constexpr std::uint32_t length = 300'000;
  std::vector<std::uint8_t> body(length);
  // Neighbouring bytes differ, so a part copied to a slightly wrong place fails the final
  // comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  const auto part = [&](std::size_t from, std::size_t count) { return std::span(body).subspan(from, count); };

  // Without an expected size the room is only what the arrived bytes reserved.
  FrameReader plain;
  EXPECT_TRUE(plain.body_room(0, 1).empty());  // no header yet
  ASSERT_TRUE(plain.feed(header(length)).ok());
  ASSERT_TRUE(plain.feed(part(0, 100)).ok());
  EXPECT_TRUE(plain.body_room(0, 1).empty());
  EXPECT_LE(plain.body_capacity(), 200u);

  // An expected size reserves up to it at once; what a read fills counts, the rest of the room does not.
  FrameReader chunk;
  ASSERT_TRUE(chunk.feed(header(length)).ok());
  ASSERT_TRUE(chunk.feed(part(0, 100)).ok());
  // Of the expected 262172 bytes 100 have arrived, which leaves 262072, one hundred and one fewer
  // than this call insists on. The first argument is a total body size, the second the least room
  // worth having.
  EXPECT_TRUE(chunk.body_room(262'172, 262'173).empty());  // less room than asked for
  auto room = chunk.body_room(262'172, 1);
  ASSERT_EQ(room.size(), 262'072u);
  std::copy_n(part(100, 1000).begin(), 1000, room.begin());
  // Bytes written into the room count only after this call. It reports 1000 of the 262072 offered,
  // so the body now holds 1100.
  chunk.body_received(room, 1000);
  EXPECT_FALSE(chunk.complete());
  // Past the expected size there is no room ahead: the body grows only by what arrives, never past the
  // announced length.
  ASSERT_TRUE(chunk.feed(part(1100, 261'072)).ok());
  // 1100 + 261072 reaches the expected 262172 exactly, so no reserved room is left.
  EXPECT_TRUE(chunk.body_room(262'172, 1).empty());
  ASSERT_TRUE(chunk.feed(part(262'172, length - 262'172)).ok());
  ASSERT_TRUE(chunk.complete());
  EXPECT_TRUE(chunk.body_room(262'172, 1).empty());
  EXPECT_EQ(chunk.body_capacity(), length);
  EXPECT_EQ(take_body(chunk), body);
}

TEST(Frame, ABodyHandedBackIsFilledByTheNextFrames) {
  const std::vector<std::uint8_t> first(5000, 0x11);
  const std::vector<std::uint8_t> second(3000, 0x22);
  const auto stream_of = [](const std::vector<std::uint8_t>& body) { return *encode_frame(body); };

  FrameReader reader;
  ASSERT_TRUE(reader.feed(stream_of(first)).ok());
  util::ByteBuffer spent = reader.take_body();
  // Kept to show that later bodies land in this very allocation and not in a new one of equal
  // size.
  const std::uint8_t* memory = spent.data();
  reader.reuse_body(std::move(spent));
  EXPECT_EQ(reader.body_capacity(), 5000u);

  // A shorter frame fills the same memory, through feed as well as straight through the room, which still
  // ends at the frame's announced length.
  const auto stream = stream_of(second);
  // Four header bytes and 1000 body bytes go in through feed, which leaves 2000 of the 3000
  // announced.
  ASSERT_TRUE(reader.feed(std::span(stream).first(1004)).ok());
  const auto room = reader.body_room(0, 1);
  // An expected size of 0 reserves nothing, so this room comes purely from the memory handed back.
  // It could hold 5000 bytes, but offering more than 2000 would let a read run into the next
  // frame.
  ASSERT_EQ(room.size(), 2000u);
  EXPECT_EQ(room.data(), memory + 1000);
  std::copy(stream.begin() + 1004, stream.end(), room.begin());
  reader.body_received(room, 2000);
  ASSERT_TRUE(reader.complete());
  util::ByteBuffer body = reader.take_body();
  EXPECT_EQ(body.data(), memory);
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.end()), second);

  // A frame already under way keeps its bytes: a body handed back then is dropped.
  ASSERT_TRUE(reader.feed(std::span(stream).first(104)).ok());
  // The header and 100 body bytes are already in. Swapping the buffer now would lose them, and the
  // comparison at the end would fail.
  reader.reuse_body(std::move(body));
  ASSERT_TRUE(reader.feed(std::span(stream).subspan(104)).ok());
  ASSERT_TRUE(reader.complete());
  EXPECT_EQ(take_body(reader), second);
}

TEST(Frame, ClearFrameBodiesDecodeAsPlainMessagesWithInvalidDataErrors) {
  const auto ack = decode_clear_frame(bytes_of("{\"type\":\"ack\"}  \n"));
  ASSERT_TRUE(ack.ok());
  EXPECT_TRUE(std::holds_alternative<Plain::Ack>(ack->message));

  for (const std::string_view body : {"", "{\"type\":\"ack\"}x", R"({"type":"hullo"})"}) {
    const auto decoded = decode_clear_frame(bytes_of(body));
    ASSERT_FALSE(decoded.ok()) << body;
    EXPECT_EQ(decoded.error().kind(), util::ErrorKind::InvalidData) << body;
    // Only the kind is set by the frame layer; the text must be the one decode_plain gives for the
    // same body.
    EXPECT_EQ(decoded.error().full(), decode_plain(body).error().full()) << body;
  }
}
