#pragma once

// A peer connection as its exchanges see it: frames written straight to the socket, frames read through a
// 64 KiB buffer, and every wait raced on the engine's clock. Everything that fails here (connect, read,
// write, a time-out, a frame or a message that does not decode) carries the transport mark, which is what
// takes a device offline. After any failed read the connection stands somewhere inside a frame: release it.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/net/unproven_bytes.hpp"
#include "protocol/frame.hpp"
#include "protocol/plain.hpp"
#include "runtime/clock.hpp"
#include "util/byte_buffer.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

// The texts of the two time-outs, as the user sees them.
inline constexpr std::string_view connect_timed_out = "연결 시간 초과";
inline constexpr std::string_view reply_timed_out = "응답 시간 초과";
inline constexpr std::string_view write_timed_out = "전송 시간 초과";

// One open TCP connection with TCP_NODELAY on. Owned by one task at a time and handed on whole: bytes
// already received past the last frame stay in its buffer for whoever reads next. Releasing it closes the
// socket.
class FramedConn {
 public:
  static constexpr std::size_t buffer_size = 65'536;

  // Takes a connected socket; the caller has switched TCP_NODELAY on.
  explicit FramedConn(asio::ip::tcp::socket socket);

  asio::ip::tcp::socket& socket() { return socket_; }
  // Received bytes that no frame has taken yet.
  std::size_t buffered() const { return filled_ - read_pos_; }
  // What the frame being read holds so far (it grows with the bytes that arrive).
  std::size_t frame_capacity() const { return reader_.body_capacity(); }
  // A frame body read before and done with, for the next frames to fill (FrameReader::reuse_body).
  void reuse_frame_body(util::ByteBuffer spent) { reader_.reuse_body(std::move(spent)); }

  // Until prove(), a frame whose body is larger than the read buffer pays `budget`, as a frame from
  // `address`, for its body's memory before the body grows, and waits for room meanwhile; the bytes go back
  // once the body is done with: when the next frame is read, a clear message is decoded, the peer is proven
  // or the connection goes.
  void limit_unproven(std::shared_ptr<UnprovenBytes> budget, asio::ip::address address);
  // The peer has proven who it is: its frames no longer count against the budget.
  void prove();

 private:
  friend asio::awaitable<util::Result<util::ByteBuffer>> read_frame(FramedConn& conn,
                                                                    std::size_t expected_body);
  friend util::Result<bool> frame_arrived(FramedConn& conn);
  friend asio::awaitable<util::Result<util::ByteBuffer>> read_frame_until(FramedConn& conn,
                                                                          runtime::Clock& clock,
                                                                          runtime::Clock::Instant deadline,
                                                                          std::size_t expected_body);
  friend asio::awaitable<util::Status> wait_for_byte(FramedConn& conn);
  friend asio::awaitable<void> drain_after_answer(FramedConn& conn, runtime::Clock& clock,
                                                  runtime::Clock::Duration limit, std::uint64_t max_bytes);
  friend asio::awaitable<util::Result<protocol::Plain>> read_frame_timeout(FramedConn& conn,
                                                                           runtime::Clock& clock,
                                                                           runtime::Clock::Duration limit);

  // Reads until the frame in progress is complete; the body stays in it until taken. Past the buffer's size,
  // the body is read straight into its own memory (`expected_body` as for FrameReader::body_room). With an
  // expected body, every byte of it is read straight into it, and of the next frame only its header goes
  // through the buffer: a stream of file chunks is then copied once, from the socket to the body.
  asio::awaitable<util::Status> assemble_frame(std::size_t expected_body = 0);
  // Reads the header from the buffer and, for a frame larger than the buffer, pays the budget for the body
  // to take what is buffered. While it waits for room it reads on into the buffer's free part, so a peer
  // that closes meanwhile ends the wait; a peer that has filled the buffer is seen to go only once there is
  // room or the frame's limit has passed.
  asio::awaitable<util::Status> pay_for_buffered();
  // Hands at most `count` of the buffered bytes to the frame in progress.
  util::Status feed_at_most(std::size_t count);
  // Hands the buffered bytes to the frame in progress; true once it is complete. Bytes past it stay.
  util::Result<bool> feed_buffered();
  // Waits for bytes and reads what came into the buffer (emptied first when everything was taken), at most
  // `limit` bytes.
  asio::awaitable<std::error_code> receive_some(std::size_t limit = buffer_size);
  // Waits for bytes and reads what came into the frame's body room.
  asio::awaitable<std::error_code> receive_into_body(std::span<std::uint8_t> room);
  // The outcome of a read that gave `count` bytes: none means the stream ended or broke, which is kept.
  std::error_code received(std::error_code error, std::size_t count);
  // Reads, without waiting, what the socket already holds, as long as the frame in progress needs it;
  // true once the frame is complete.
  util::Result<bool> receive_arrived();
  // Reads and drops everything that comes until the stream ends, reading fails or `max_bytes` were dropped.
  asio::awaitable<void> drop_received(std::uint64_t max_bytes);
  // The error of a read that failed while a frame was being read.
  util::Error read_failure(std::error_code error) const;

  asio::ip::tcp::socket socket_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t read_pos_ = 0;
  std::size_t filled_ = 0;
  // How the stream ended (its end or its failure), once a read saw it. Later reads give it at once: the
  // socket has nothing more, and after a read that gave nothing the reactor waits for a readiness change
  // that a finished stream never makes, so a second read of the socket would wait for good.
  std::error_code ended_;
  // The frame being assembled; kept here so that a read abandoned by its time limit loses nothing that
  // had arrived.
  protocol::FrameReader reader_;
  std::shared_ptr<UnprovenBytes> budget_;
  asio::ip::address budget_address_;
  // What the frame being assembled took from the budget.
  std::optional<BytesLease> lease_;
};

// Connects to `address` within `limit` ("연결 시간 초과", kind timed out, after it; the half-open socket is
// closed) and switches TCP_NODELAY on; a refused or unreachable address fails with the system's error.
// Both failures carry the connect mark.
asio::awaitable<util::Result<FramedConn>> connect_with_timeout(runtime::Clock& clock,
                                                               asio::ip::tcp::endpoint address,
                                                               runtime::Clock::Duration limit);

// Writes `bytes` whole.
asio::awaitable<util::Status> write_bytes(FramedConn& conn, std::span<const std::uint8_t> bytes);

// write_bytes that gives up after `limit` with "전송 시간 초과" (kind timed out): a peer that stops reading
// without closing must not hold the writer for the system's retransmission time. After a time-out the stream
// stands somewhere inside the bytes: release the connection.
asio::awaitable<util::Status> write_bytes_within(FramedConn& conn, runtime::Clock& clock,
                                                 runtime::Clock::Duration limit,
                                                 std::span<const std::uint8_t> bytes);

// Writes one clear message as a frame; a body over the frame limit is refused with "frame too large" (kind
// invalid input) and nothing is written.
asio::awaitable<util::Status> write_frame(FramedConn& conn, const protocol::Plain& message);

// Writes the clear error answer with `code` and `message`.
asio::awaitable<util::Status> answer_error(FramedConn& conn, std::string code, std::string message);

// Reads the next frame's body, without a time limit of its own. "frame too large" (invalid data) as soon as
// the header announces more than the limit; a stream that ends inside the header gives "unexpected end of
// file", inside the body "early eof". `expected_body` as for read_frame_until. Cancellable: a read given up
// keeps what had arrived, a frame complete by then included, for the next read or frame_arrived.
asio::awaitable<util::Result<util::ByteBuffer>> read_frame(FramedConn& conn, std::size_t expected_body = 0);

// For a read_frame given up at its time limit: whether the frame in progress is complete with what the
// socket held by then, read without waiting. The next read_frame then returns it at once.
util::Result<bool> frame_arrived(FramedConn& conn);

// read_frame until the clock reaches `deadline`, then "응답 시간 초과" (kind timed out). A frame whose last
// bytes arrived by that instant is still returned. With `expected_body`, a frame of an authenticated peer
// whose body is expected to be up to that size reserves it as soon as its header is read.
asio::awaitable<util::Result<util::ByteBuffer>> read_frame_until(FramedConn& conn, runtime::Clock& clock,
                                                                 runtime::Clock::Instant deadline,
                                                                 std::size_t expected_body = 0);

// Reads and decodes one clear message; the frame and its decoding must finish within `limit`.
asio::awaitable<util::Result<protocol::Plain>> read_frame_timeout(FramedConn& conn, runtime::Clock& clock,
                                                                  runtime::Clock::Duration limit);

// Completes once at least one byte waits in the buffer (at once when one already does), the peer closed
// the connection or reading failed: how a party that should stay silent shows it has gone or broken the
// exchange. The byte stays in the buffer.
asio::awaitable<util::Status> wait_for_byte(FramedConn& conn);

// For the side that answered and is done: ends its sending (the peer reads the answer, then the end of the
// stream), then reads and drops what the peer still sends until the peer closes, `max_bytes` have come or
// `limit` has passed. A socket closed before it read what arrived resets the connection, and the reset can
// destroy an answer the peer has not read yet; a peer that reads the answer stops and closes, which ends
// this at once. Release the connection after.
asio::awaitable<void> drain_after_answer(FramedConn& conn, runtime::Clock& clock,
                                         runtime::Clock::Duration limit, std::uint64_t max_bytes);

}  // namespace velmoranth_core::engine::net
