/*
 * Accepts peer connections and serves each in a task of its own. The loop takes a slot for the new
 * connection and spawns handle_connection, which runs `serve` and logs its error. `serve` reads
 * one frame and chooses the handler from its type; a secure session takes over connection and
 * slot, while the other kinds are answered with the slot already released. The slots and byte
 * counters are shared by all connections of one loop, so they bound the connections together.
 */
#include "engine/net/accept_loop.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/devices/announced_bounds.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/net/framed_conn.hpp"
#include "engine/net/log_target.hpp"
#include "engine/net/pairing_response.hpp"
#include "engine/net/secure_session.hpp"
#include "protocol/hello.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine::net {

namespace {

// An IPv6 address is put in brackets, since its own colons would otherwise run into the port.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

// The device learns who this one is; it is seen at the connection's address and the port it advertises.
asio::awaitable<util::Status> exchange_hellos(const Engine& engine, FramedConn& conn,
                                              protocol::Plain::Hello hello,
                                              const asio::ip::address& address) {
  // The check comes first, so a refused hello neither learns this device's identity nor reaches
  // the device table.
  if (!bound_announced(hello)) co_return co_await write_frame(conn, invalid_device_id());
  const protocol::Plain reply{protocol::hello_message(local_identity(engine))};
  // If the reply cannot be written, the sighting is not recorded either.
  if (auto written = co_await write_frame(conn, reply); !written) co_return written;
  const Sighting seen{hello.id, hello.name, hello.platform, hello.os, hello.port};
  // Capabilities are stored only when the device table took the sighting.
  if (upsert_device(engine, seen, address, SightingSource::Announced)) {
    set_device_caps(engine, hello.id, std::move(hello.caps));
  }
  co_return util::Status();
}

// The parameters are taken by value because the coroutine uses them after suspending, when a
// caller's objects could be gone.
asio::awaitable<util::Status> serve(Engine engine, asio::ip::tcp::socket socket, asio::ip::address address,
                                    ConnectionSlot slot, std::shared_ptr<UnprovenBytes> bytes) {
  std::error_code error;
  // Small frames go out at once instead of waiting to be joined with later data.
  socket.set_option(asio::ip::tcp::no_delay(true), error);
  if (error) co_return util::Error::from_os(error).mark_transport();
  FramedConn conn(std::move(socket));
  // Set before the first read, so that the first frame already counts against the shared bytes.
  conn.limit_unproven(std::move(bytes), address);
  auto first = co_await unless_pushed_out(
      slot, read_frame_timeout(conn, engine->clock, engine->config.limits.net.firstFrame));
  // Covers a failed read, the time limit and being pushed out by a newer connection alike.
  if (!first) co_return std::move(first).error();

  // A secure frame alone proves nothing yet, so the slot moves on into the session instead of
  // being released here.
  if (auto* secure = std::get_if<protocol::Plain::Secure>(&first->message)) {
    co_return co_await secure_session(engine, std::move(conn), std::move(secure->from), address,
                                      std::move(slot));
  }
  // The sender has said what it wants; whatever follows is bounded on its own.
  slot.release();
  if (auto* hello = std::get_if<protocol::Plain::Hello>(&first->message)) {
    co_return co_await exchange_hellos(engine, conn, std::move(*hello), address);
  }
  if (auto* request = std::get_if<protocol::Plain::PairRequest>(&first->message)) {
    co_return co_await answer_pair_request(engine, conn, std::move(*request), address);
  }
  const protocol::Plain refusal{protocol::Plain::Error{"bad_request", "unexpected message"}};
  co_return co_await write_frame(conn, refusal);
}

}  // namespace

// Each call makes new counters; connections are bounded together only when they are given the same
// limits.
UnprovenLimits default_unproven_limits() {
  return UnprovenLimits{
      .slots = std::make_shared<ConnectionSlots>(max_unproven_connections, max_unproven_per_address),
      .bytes = std::make_shared<UnprovenBytes>(max_unproven_bytes, max_unproven_bytes_per_address)};
}

asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener, UnprovenLimits limits) {
  for (;;) {
    // With as_tuple a failed accept comes back as a value rather than an exception, so it cannot
    // end the loop.
    auto accept =
        listener.async_accept(engine->runtime.executor(), asio::experimental::as_tuple(asio::use_awaitable));
    auto [error, socket] = co_await std::move(accept);
    if (error) {
      VM_LOG_WARN(log_target, "accept: {}", error.message());
      // Without the pause, a lasting failure such as running out of file descriptors would make
      // the loop spin and flood the log.
      co_await engine->clock.sleep_for(engine->config.limits.net.acceptRetry);
      continue;
    }
    const auto remote = socket.remote_endpoint(error);
    if (error) continue;  // gone already
    // Taken before the task is spawned, so slots are handed out in the order of acceptance.
    auto slot = limits.slots->take(remote.address());
    // Spawned and not awaited, so a slow peer does not keep others from being accepted.
    engine->runtime.spawn(
        handle_connection(engine, std::move(socket), remote, std::move(slot), limits.bytes));
  }
}

asio::awaitable<void> handle_connection(Engine engine, asio::ip::tcp::socket socket,
                                        asio::ip::tcp::endpoint remote, ConnectionSlot slot,
                                        std::shared_ptr<UnprovenBytes> bytes) {
  // Only the address goes into `serve`; the full endpoint is kept here for the log line.
  const auto served =
      co_await serve(engine, std::move(socket), remote.address(), std::move(slot), std::move(bytes));
  if (!served) VM_LOG_DEBUG(log_target, "conn {}: {}", endpoint_text(remote), served.error().full());
}

}  // namespace velmoranth_core::engine::net
