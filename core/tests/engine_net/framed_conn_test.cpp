/*
 * Drives the framed connection against a raw TCP peer that the test plays itself, so headers,
 * partial bodies, closes and resets can be placed exactly. Connects and limited reads take a
 * manual clock that moves only when a test advances it, while the bytes cross real sockets. Short
 * operations run under block_on; those that must overlap with an action of the peer or a step of
 * the clock start as a TaskResult, are settled and then taken. Expected errors are checked by
 * kind, text and transport mark, because reading and writing report the same problem differently.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/net/framed_conn.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/frame.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::frame_of;
using velmoranth_test::header_of;
using velmoranth_test::RawConnection;
using velmoranth_test::RawListener;
using velmoranth_test::TaskResult;
using vm::engine::net::FramedConn;
using vm::protocol::Plain;
using vm::util::ErrorKind;
using Body = vm::util::Result<std::vector<std::uint8_t>>;
using Message = vm::util::Result<Plain>;

// A connection made by connect_with_timeout on a manual clock, whose other end the test plays.
struct Link {
  // False when the connection or its acceptance failed.
  bool open() {
    // The connect can finish before anyone calls accept, because the system completes the
    // handshake for a listening socket. That lets one thread do both in this order. The clock
    // stands still here, so the 4s limit cannot fire.
    auto connected = runtime.block_on(vm::engine::net::connect_with_timeout(clock, listener.endpoint(), 4s));
    if (!connected) return false;
    conn.emplace(std::move(connected).value());
    auto accepted = listener.accept();
    if (!accepted) return false;
    peer = std::move(*accepted);
    return true;
  }

  // The declaration order matters twice. The clock is built from the runtime, and members are
  // destroyed in reverse, so the connection goes while its runtime still exists. The structured
  // bindings in the table tests also name these five members by position, so a member added or
  // moved here must be added or moved there.
  vm::runtime::Runtime runtime;
  vm::runtime::fake::ManualClock clock{runtime};
  RawListener listener;
  std::optional<FramedConn> conn;
  RawConnection peer;
};

// Inheriting from Link lets a test body use conn, peer and clock directly. TearDown settles the
// runtime before the base's members are destroyed, so a test has to bring its reads to an end
// first.
class FramedConnTest : public ::testing::Test, protected Link {
 protected:
  void SetUp() override { ASSERT_TRUE(open()); }
  void TearDown() override { ASSERT_TRUE(runtime.settle()); }

  // Starts the read without waiting for it, which leaves the test thread free to send more bytes
  // or advance the clock.
  TaskResult<Message> start_read(vm::runtime::Clock::Duration limit) {
    return TaskResult<Message>(runtime, vm::engine::net::read_frame_timeout(*conn, clock, limit));
  }
};

// An error message whose encoded body is exactly `size` bytes.
Plain message_of_size(std::size_t size) {
  // Each 'a' needs no escaping in JSON, so it adds exactly one byte to the encoding. If the
  // message with empty text took 40 bytes, a size of 100 would give 60 letters. A size below the
  // empty encoding would wrap the unsigned subtraction.
  const std::size_t empty = vm::protocol::encode_plain(Plain{Plain::Error{"x", ""}}).size();
  return Plain{Plain::Error{"x", std::string(size - empty, 'a')}};
}

TEST_F(FramedConnTest, ABodyOfExactlyTheLimitTravelsBothWaysAndOneByteMoreIsRefusedOnBothSides) {
  const Plain largest = message_of_size(vm::protocol::max_frame_body);
  // Started as a task because this same thread must drain the peer's end: a body that outgrows the
  // socket buffers cannot be written completely until someone reads.
  TaskResult<vm::util::Status> write(runtime, vm::engine::net::write_frame(*conn, largest));
  const auto received = peer.read_frame(60s);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->size(), vm::protocol::max_frame_body);
  ASSERT_TRUE(runtime.settle());
  ASSERT_TRUE(write.done());
  EXPECT_TRUE(write.take());

  // The roles are swapped here: block_on holds the test thread, so the sending peer needs its own.
  // The join comes before the first assertion, since an early return with a joinable thread would
  // terminate the program.
  std::thread sender([&] { peer.send_frame(vm::protocol::encode_plain(largest)); });
  const auto read = runtime.block_on(vm::engine::net::read_frame(*conn));
  sender.join();
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(read->size(), vm::protocol::max_frame_body);

  // One byte over the limit is the caller's mistake when writing, hence InvalidInput, but bad data
  // from the other end when reading, hence InvalidData below. The text is the same for both.
  const auto refused = runtime.block_on(
      vm::engine::net::write_frame(*conn, message_of_size(vm::protocol::max_frame_body + 1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().outer(), "frame too large");
  EXPECT_TRUE(refused.error().is_transport());
  EXPECT_TRUE(peer.silent()) << "nothing of a refused frame is written";

  // Only the header comes: the refusal cannot have waited for a body.
  peer.send(header_of(vm::protocol::max_frame_body + 1));
  const auto too_large = runtime.block_on(vm::engine::net::read_frame(*conn));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(too_large.error().outer(), "frame too large");
  EXPECT_TRUE(too_large.error().is_transport());
}

TEST(FramedConn, StreamEndsAndMalformedBodiesGiveTheirErrors) {
  struct Case {
    const char* what;
    std::string sent;  // then the peer closes
    // When set, the read must succeed with this message, and kind and text are not looked at.
    std::optional<Plain> message;
    ErrorKind kind = ErrorKind::Other;
    std::string text;
  };
  // The body {"type":"ack"} is 14 bytes long, so header_of(14) followed by {"type" leaves 7 bytes
  // missing. An 'x' after the full value is therefore character 15, the column in the error. The
  // two zero bytes need an explicit length, because a plain literal would end at the first of
  // them.
  const Case cases[] = {
      {"closed before any byte", "", {}, ErrorKind::UnexpectedEof, "unexpected end of file"},
      {"closed after 2 of the 4 header bytes",
       std::string("\0\0", 2),
       {},
       ErrorKind::UnexpectedEof,
       "unexpected end of file"},
      {"closed inside the body", header_of(14) + R"({"type")", {}, ErrorKind::UnexpectedEof, "early eof"},
      {"an empty body",
       header_of(0),
       {},
       ErrorKind::InvalidData,
       "EOF while parsing a value at line 1 column 0"},
      {"white space after the value", frame_of("{\"type\":\"ack\"} \n"), Plain{Plain::Ack{}},
       ErrorKind::Other, ""},
      {"another character after the value",
       frame_of(R"({"type":"ack"}x)"),
       {},
       ErrorKind::InvalidData,
       "trailing characters at line 1 column 15"},
      {"an unknown type",
       frame_of(R"({"type":"ping"})"),
       {},
       ErrorKind::InvalidData,
       "unknown variant `ping`, expected one of `hello`, `pair_request`, `pair_challenge`, `pair_result`, "
       "`secure`, `ack`, `offset`, `error` at line 1 column 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    ASSERT_TRUE(link.open());
    auto& [runtime, clock, listener, connected, peer] = link;
    peer.send(c.sent);
    // The peer has read everything it was sent, so this is an orderly close: the bytes sent before
    // it are still delivered, and the end of the stream follows them.
    peer.close();
    const auto read = runtime.block_on(vm::engine::net::read_frame_timeout(*connected, clock, 20s));
    if (c.message) {
      ASSERT_TRUE(read) << read.error().full();
      EXPECT_EQ(*read, *c.message);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), c.kind);
    EXPECT_EQ(read.error().full(), c.text);
    EXPECT_TRUE(read.error().is_transport());
  }
}

TEST(FramedConn, AStreamThatEndedGivesItsEndToEveryLaterReadAtOnce) {
  struct Case {
    const char* what;
    bool leaves_unread;  // its close then resets the connection
    const char* text;
  };
  const Case cases[] = {
      {"closed in order", false, "unexpected end of file"},
      {"reset", true, "Connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    ASSERT_TRUE(link.open());
    auto& [runtime, clock, listener, connected, peer] = link;
    if (c.leaves_unread) {
      // Both frames go out in one write and the peer takes only the first. Closing a TCP socket
      // that still holds unread data sends a reset instead of an orderly end.
      const std::string two_frames = frame_of("first") + frame_of("second");
      ASSERT_TRUE(runtime.block_on(vm::engine::net::write_bytes(
          *connected,
          std::span(reinterpret_cast<const std::uint8_t*>(two_frames.data()), two_frames.size()))));
      ASSERT_EQ(peer.read_frame(), "first");
    }
    peer.close();
    // This first read uses up the socket's own report. The system gives a reset once and an
    // ordinary end afterwards, so the later read can show the reset text only if the connection
    // remembered it.
    const auto watched = runtime.block_on(vm::engine::net::wait_for_byte(*connected));
    ASSERT_FALSE(watched);

    // The test's clock stands still: only the end the first read saw can end this one.
    TaskResult<Message> read(runtime, vm::engine::net::read_frame_timeout(*connected, clock, 20s));
    ASSERT_TRUE(runtime.settle());
    // Noted before the socket is closed, because the close would itself finish a waiting read and
    // hide the failure.
    const bool ended = read.done();
    // A read still waiting would outlive the test otherwise.
    connected->socket().close();
    ASSERT_TRUE(runtime.settle());
    ASSERT_TRUE(ended);
    const auto result = read.take();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), c.text);
    EXPECT_TRUE(result.error().is_transport());
  }
}

TEST_F(FramedConnTest, AnEmptyFrameIsAnEmptyBody) {
  peer.send(header_of(0));
  // This call returns the raw body without decoding it, so zero bytes are a valid result. The
  // decoding read reports the same frame as InvalidData.
  const auto read = runtime.block_on(vm::engine::net::read_frame(*conn));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

TEST_F(FramedConnTest, TwoFramesOfOneWriteAreReadInTurnAndTheSecondWaitsInTheBuffer) {
  const std::string second = R"({"type":"offset","offset":262144})";
  peer.send(frame_of(R"({"type":"ack"})") + frame_of(second));
  const auto first = runtime.block_on(vm::engine::net::read_frame_timeout(*conn, clock, 20s));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Plain{Plain::Ack{}});
  // The second body has 33 bytes, so with its 4-byte header 37 remain buffered. The next read must
  // start from these, as the peer sends nothing more.
  EXPECT_EQ(conn->buffered(), 4 + second.size());
  const auto next = runtime.block_on(vm::engine::net::read_frame_timeout(*conn, clock, 20s));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, Plain{Plain::Offset{262144}});
}

TEST_F(FramedConnTest, AReadWaitsUntilItsLimitAndNotOneNanosecondLonger) {
  // The header and 7 of the 14 body bytes are there, so the limit strikes in the middle of a
  // frame.
  peer.send(header_of(14) + R"({"type")");
  auto read = start_read(3s);
  const auto result = velmoranth_test::ends_at_limit(clock, read, 3s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*result, "응답 시간 초과"));
}

TEST_F(FramedConnTest, AFrameWhoseLastBytesArriveByTheLimitIsReturned) {
  peer.send(header_of(14) + R"({"type")");
  auto read = start_read(3s);
  // Stops one nanosecond short of the limit. The missing 7 bytes are sent there, and the last step
  // makes the limit and the complete frame fall on the same instant.
  ASSERT_TRUE(clock.advance(3s - 1ns));
  peer.send(R"(:"ack"})");
  ASSERT_TRUE(clock.advance(1ns));
  ASSERT_TRUE(read.done());
  const auto result = read.take();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(*result, Plain{Plain::Ack{}});

  // A limit that has passed already ties with a frame that waits whole in the socket: the frame wins.
  peer.send(frame_of(R"({"type":"ack"})"));
  const auto tied = runtime.block_on(vm::engine::net::read_frame_timeout(*conn, clock, 0s));
  ASSERT_TRUE(tied) << tied.error().full();
  EXPECT_EQ(*tied, Plain{Plain::Ack{}});
}

TEST_F(FramedConnTest, ATrickledFrameHoldsOnlyWhatArrived) {
  // The header promises the largest body allowed, but only 1000 bytes ever come. The final bound
  // of 2000 leaves room for a buffer that doubles as it grows, and fails one sized from the
  // header.
  peer.send(header_of(vm::protocol::max_frame_body) + std::string(500, 'a'));
  auto read = start_read(20s);
  // Lets the read take the first 500 bytes before the next 500 are sent, so the buffer really
  // grows in steps.
  ASSERT_TRUE(runtime.settle());
  peer.send(std::string(500, 'a'));
  ASSERT_TRUE(clock.advance(20s));
  ASSERT_TRUE(read.done());
  EXPECT_FALSE(read.take());
  EXPECT_LE(conn->frame_capacity(), 2 * 1000u);
}

TEST_F(FramedConnTest, WrittenFramesAreWhatThePeerReads) {
  ASSERT_TRUE(runtime.block_on(vm::engine::net::write_frame(*conn, Plain{Plain::Secure{"me"}})));
  EXPECT_EQ(peer.read_frame(), R"({"type":"secure","from":"me"})");
}

TEST(ConnectWithTimeout, ADroppedHandshakeTimesOutAtItsLimitAndAClosedPortIsRefusedAtOnce) {
  vm::runtime::Runtime runtime;
  vm::runtime::fake::ManualClock clock(runtime);
  // On Linux a listen queue with backlog 0 still holds one connection. The filler takes that place
  // and must stay open, so the next handshake is dropped and gets no answer.
  RawListener full(0);
  const auto filler = velmoranth_test::raw_connect(full.endpoint());
  ASSERT_TRUE(filler.valid());

  TaskResult<vm::util::Result<FramedConn>> hanging(
      runtime, vm::engine::net::connect_with_timeout(clock, full.endpoint(), 4s));
  const auto timed_out = velmoranth_test::ends_at_limit(clock, hanging, 4s);
  ASSERT_TRUE(timed_out);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*timed_out, "연결 시간 초과"));

  // The clock is not advanced for this attempt, so its end comes from the system's refusal and not
  // from the limit.
  const auto refused =
      runtime.block_on(vm::engine::net::connect_with_timeout(clock, velmoranth_test::closed_port(), 4s));
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().os_code());
  EXPECT_EQ(refused.error().os_code()->value(), ECONNREFUSED);
  EXPECT_TRUE(refused.error().is_transport());
}

}  // namespace
