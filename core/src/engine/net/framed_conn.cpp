/*
 * Turns a TCP byte stream into whole frames and writes frames back, with time limits raced against
 * the engine's clock. A read first feeds the frame reader from the buffer, then reads the socket
 * into the buffer or directly into the body, until the frame is complete. For a peer not yet
 * proven, a large body must get its memory from a shared budget before it is fed. All progress
 * lives in the connection and not in the waiting coroutine, so a read that loses its race can be
 * taken up again by the next one.
 */
#include "engine/net/framed_conn.hpp"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "runtime/race.hpp"

namespace velmoranth_core::engine::net {

namespace {

// Socket errors come back as values beside the byte count instead of being thrown, so a read that
// fails or is cancelled still reports what it received.
constexpr auto with_error = asio::experimental::as_tuple(asio::use_awaitable);

util::Error socket_failure(std::error_code error) { return util::Error::from_os(error).mark_transport(); }

util::Error timed_out(std::string_view text) {
  return util::Error::transport(util::ErrorKind::TimedOut, std::string(text));
}

}  // namespace

FramedConn::FramedConn(asio::ip::tcp::socket socket)
    : socket_(std::move(socket)), buffer_(std::make_unique<std::uint8_t[]>(buffer_size)) {}

// Payment comes before feeding because feeding is what makes the body grow. Bytes read directly
// into the body skip the buffer, so the next pass may feed nothing and merely find the frame
// complete.
asio::awaitable<util::Status> FramedConn::assemble_frame(std::size_t expected_body) {
  for (;;) {
    if (budget_) {
      if (auto paid = co_await pay_for_buffered(); !paid) co_return paid;
    }
    auto complete = feed_buffered();
    if (!complete) co_return std::move(complete).error();
    if (*complete) co_return util::Status();
    // The buffer is empty now. A large body skips it: one copy fewer, and fewer, larger reads.
    const bool straight = expected_body > 0;
    const auto room = reader_.body_room(expected_body, straight ? 1 : buffer_size);
    std::error_code error;
    if (room.empty()) {
      // Stopping at the end of the header leaves the body's first bytes in the socket for its own
      // memory. With no header bytes missing the limit falls back to the whole buffer, since a
      // read of zero bytes would return at once without progress.
      const std::size_t header_missing = reader_.header_missing();
      error = co_await receive_some(straight && header_missing > 0 ? header_missing : buffer_size);
    } else {
      error = co_await receive_into_body(room);
    }
    if (error) co_return read_failure(error);
  }
}

// Only the header is fed before payment, as it tells the body's length without making the body
// grow. A body of 65,536 bytes or less passes free; one of 65,537 needs a lease. The lease stays
// with the connection between calls, so later passes over the same frame enlarge it instead of
// opening another.
asio::awaitable<util::Status> FramedConn::pay_for_buffered() {
  if (auto fed = feed_at_most(reader_.header_missing()); !fed) co_return fed;
  const auto announced = reader_.announced_length();
  if (!announced || *announced <= buffer_size) co_return util::Status();
  if (!lease_) lease_.emplace(budget_->lease(budget_address_, *announced));
  using namespace asio::experimental::awaitable_operators;
  // Bytes read while waiting need room too, so what is needed is weighed again after every read.
  while (!budget_->try_grow(*lease_, reader_.body_capacity_after(buffered()))) {
    // What fits the memory paid for goes in first, which leaves the buffer's room to read on into.
    if (auto fed = feed_at_most(reader_.body_capacity() - reader_.body_size()); !fed) co_return fed;
    // Moves the untaken bytes to the front, as reads append at filled_. With read_pos_ at 10,000
    // and filled_ at 65,536, the remaining 55,536 bytes move down and 10,000 become free behind
    // them.
    if (read_pos_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + read_pos_, buffered());
      filled_ -= std::exchange(read_pos_, 0);
    }
    const std::size_t needed = reader_.body_capacity_after(buffered());
    // A full buffer leaves nothing to read into, and a read of zero bytes would finish at once and
    // turn this loop into a busy one, so here the budget alone is awaited.
    if (filled_ == buffer_size) {
      co_await budget_->grow(*lease_, needed);
      continue;
    }
    // While it waits the connection reads on into its buffer: that is how it sees the peer go.
    auto room = budget_->grow(*lease_, needed);
    // Whichever side finishes first cancels the other. If bytes came first, the request for room
    // is dropped and made again with the larger need; if room came first, the error of the
    // cancelled read is not looked at.
    auto ended = co_await (std::move(room) || receive_some());
    if (const auto* error = std::get_if<std::error_code>(&ended); error && *error)
      co_return read_failure(*error);
  }
  co_return util::Status();
}

void FramedConn::limit_unproven(std::shared_ptr<UnprovenBytes> budget, asio::ip::address address) {
  budget_ = std::move(budget);
  budget_address_ = address;
}

void FramedConn::prove() {
  budget_.reset();
  lease_.reset();
}

// The reader may take fewer bytes than offered when the frame ends among them, so the position
// moves by what was taken and the rest stays for the next frame. A count of zero or an empty
// buffer is no error.
util::Status FramedConn::feed_at_most(std::size_t count) {
  const std::size_t fed = std::min(count, buffered());
  if (fed == 0) return util::Status();
  auto taken = reader_.feed(std::span(buffer_.get() + read_pos_, fed));
  if (!taken) return std::move(taken).error().mark_transport();
  read_pos_ += *taken;
  return util::Status();
}

util::Result<bool> FramedConn::feed_buffered() {
  if (auto fed = feed_at_most(buffered()); !fed) return std::move(fed).error();
  return reader_.complete();
}

asio::awaitable<std::error_code> FramedConn::receive_some(std::size_t limit) {
  if (ended_) co_return ended_;
  if (read_pos_ == filled_) read_pos_ = filled_ = 0;
  auto receive = socket_.async_read_some(
      asio::buffer(buffer_.get() + filled_, std::min(limit, buffer_size - filled_)), with_error);
  const auto [error, count] = co_await std::move(receive);
  // Counted before anything else can happen: when this read loses a race, what it read is kept.
  filled_ += count;
  co_return received(error, count);
}

asio::awaitable<std::error_code> FramedConn::receive_into_body(std::span<std::uint8_t> room) {
  if (ended_) co_return ended_;
  auto receive = socket_.async_read_some(asio::buffer(room.data(), room.size()), with_error);
  const auto [error, count] = co_await std::move(receive);
  reader_.body_received(room, count);
  co_return received(error, count);
}

// Bytes win over an error that came with them: they are used first, and the next read meets the
// error again. Keeping a cancellation in ended_ would make every later read of a healthy stream
// fail.
std::error_code FramedConn::received(std::error_code error, std::size_t count) {
  if (count > 0) return {};
  // A read given up by its own waiter ends nothing.
  if (error != asio::error::operation_aborted) ended_ = error;
  return error;
}

util::Result<bool> FramedConn::receive_arrived() {
  for (;;) {
    VM_TRY(const bool complete, feed_buffered());
    if (complete) return true;
    std::error_code error;
    const std::size_t ready = socket_.available(error);
    // A stream that has ended also has zero bytes ready, so it counts here as a frame that has not
    // arrived, not as a failure.
    if (error || ready == 0) return false;
    read_pos_ = filled_ = 0;
    filled_ = socket_.read_some(asio::buffer(buffer_.get(), buffer_size), error);
    if (error) return read_failure(error);
  }
}

// What the buffer already holds counts towards the limit, which is checked between reads and can
// be overshot by the last one: with a limit of 100,000, two full reads of 65,536 drop 131,072
// bytes.
asio::awaitable<void> FramedConn::drop_received(std::uint64_t max_bytes) {
  std::uint64_t dropped = buffered();
  read_pos_ = filled_;
  while (dropped < max_bytes) {
    const std::error_code error = co_await receive_some();
    if (error) co_return;
    dropped += buffered();
    read_pos_ = filled_;
  }
}

util::Error FramedConn::read_failure(std::error_code error) const {
  if (error == asio::error::eof) return reader_.end_of_stream().mark_transport();
  return socket_failure(error);
}

asio::awaitable<util::Result<FramedConn>> connect_with_timeout(runtime::Clock& clock,
                                                               asio::ip::tcp::endpoint address,
                                                               runtime::Clock::Duration limit) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto connect = socket.async_connect(address, with_error);
  auto raced = co_await runtime::within(clock, limit, std::move(connect));
  if (!raced) co_return timed_out(connect_timed_out).mark_connect_failed();
  if (const auto [error] = *raced; error) co_return socket_failure(error).mark_connect_failed();
  std::error_code error;
  socket.set_option(asio::ip::tcp::no_delay(true), error);
  if (error) co_return socket_failure(error);
  co_return FramedConn(std::move(socket));
}

asio::awaitable<util::Status> write_bytes(FramedConn& conn, std::span<const std::uint8_t> bytes) {
  auto write = asio::async_write(conn.socket(), asio::buffer(bytes.data(), bytes.size()), with_error);
  const auto [error, written] = co_await std::move(write);
  if (error) co_return socket_failure(error);
  if (written != bytes.size()) co_return util::Error::transport(util::ErrorKind::WriteZero, "write zero");
  co_return util::Status();
}

asio::awaitable<util::Status> write_bytes_within(FramedConn& conn, runtime::Clock& clock,
                                                 runtime::Clock::Duration limit,
                                                 std::span<const std::uint8_t> bytes) {
  auto write = write_bytes(conn, bytes);
  auto raced = co_await runtime::within(clock, limit, std::move(write));
  if (!raced) co_return timed_out(write_timed_out);
  co_return std::move(*raced);
}

asio::awaitable<util::Status> write_frame(FramedConn& conn, const protocol::Plain& message) {
  auto frame = protocol::encode_frame(protocol::encode_plain(message));
  if (!frame) co_return std::move(frame).error().mark_transport();
  co_return co_await write_bytes(conn, *frame);
}

asio::awaitable<util::Status> answer_error(FramedConn& conn, std::string code, std::string message) {
  // The reply is a local of this coroutine because write_frame takes it by reference, and it must
  // live until that call has been awaited.
  const protocol::Plain reply{protocol::Plain::Error{std::move(code), std::move(message)}};
  co_return co_await write_frame(conn, reply);
}

asio::awaitable<util::Result<util::ByteBuffer>> read_frame(FramedConn& conn, std::size_t expected_body) {
  // The bytes of the frame before, which its reader has done with by now.
  conn.lease_.reset();
  if (auto assembled = co_await conn.assemble_frame(expected_body); !assembled)
    co_return std::move(assembled).error();
  // A read given up as its last bytes came leaves the frame for the next read: the reader has stopped
  // waiting for it and would drop it.
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    co_return socket_failure(asio::error::operation_aborted);
  co_return conn.reader_.take_body();
}

util::Result<bool> frame_arrived(FramedConn& conn) { return conn.receive_arrived(); }

asio::awaitable<util::Result<util::ByteBuffer>> read_frame_until(FramedConn& conn, runtime::Clock& clock,
                                                                 runtime::Clock::Instant deadline,
                                                                 std::size_t expected_body) {
  conn.lease_.reset();
  // Only the assembly is raced, and the body is taken after the race is settled. Had the raced
  // task taken it, a frame completed just as the clock won would be lost with that task's result.
  auto assemble = conn.assemble_frame(expected_body);
  auto raced = co_await runtime::until_deadline(clock, deadline, std::move(assemble));
  if (raced && !*raced) co_return std::move(*raced).error();
  if (!raced) {
    // The clock won, but either side may win a tie: a frame complete by now, or whose last bytes had
    // arrived by now, still counts.
    auto complete = conn.receive_arrived();
    if (!complete) co_return std::move(complete).error();
    if (!*complete) co_return timed_out(reply_timed_out);
  }
  co_return conn.reader_.take_body();
}

asio::awaitable<util::Result<protocol::Plain>> read_frame_timeout(FramedConn& conn, runtime::Clock& clock,
                                                                  runtime::Clock::Duration limit) {
  auto body = co_await read_frame_until(conn, clock, runtime::saturating_add(clock.now(), limit));
  if (!body) co_return std::move(body).error();
  auto message = protocol::decode_clear_frame(*body).mark_transport();
  // The body's memory is given up before its bytes return to the budget, so that another
  // connection is not granted room this one still occupies. This happens whether or not the
  // message decoded.
  body->clear();
  body->shrink_to_fit();
  conn.lease_.reset();
  co_return message;
}

asio::awaitable<util::Status> wait_for_byte(FramedConn& conn) {
  if (conn.buffered() > 0) co_return util::Status();
  // The end of the stream is reported as a plain socket failure, since no frame is expected here.
  // It is also remembered, so a later read fails at once.
  if (const auto error = co_await conn.receive_some()) co_return socket_failure(error);
  co_return util::Status();
}

asio::awaitable<void> drain_after_answer(FramedConn& conn, runtime::Clock& clock,
                                         runtime::Clock::Duration limit, std::uint64_t max_bytes) {
  std::error_code ignored;
  // A failed shutdown is ignored because the peer may have gone already, in which case the first
  // read below ends the draining.
  conn.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  auto drop = conn.drop_received(max_bytes);
  static_cast<void>(co_await runtime::within(clock, limit, std::move(drop)));
}

}  // namespace velmoranth_core::engine::net
