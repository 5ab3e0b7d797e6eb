#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/net/entry_send.hpp"
#include "engine/net/secure_request.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "protocol/secure.hpp"
#include "support/file_bytes.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace velmoranth_test;
using Outcome = vm::util::Status;

// More than a loopback connection buffers between a writer and a reader that never reads (Linux grows a send
// buffer to 4 MiB by default), and less than the 16 MiB a frame may hold.
constexpr std::size_t kUnbufferable = 12 * 1024 * 1024;

std::uint16_t port_of(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// The socket of this process whose ends have these ports; -1 when there is none.
int socket_between(std::uint16_t local, std::uint16_t remote) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_storage own{};
    sockaddr_storage other{};
    socklen_t own_size = sizeof own;
    socklen_t other_size = sizeof other;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &other_size) != 0)
      continue;
    if (port_of(own) == local && port_of(other) == remote) return fd;
  }
  return -1;
}

// Shrinks both ends of the one connection to `listener_port` (the sender's send buffer, the receiver's
// receive buffer), so that a single chunk no longer fits between them. Both sockets live in this process:
// the sender is the engine under test, the receiver the test's raw peer.
bool shrink_buffers(std::uint16_t listener_port) {
  int sender = -1;
  for (int fd = 0; fd < 4096 && sender < 0; ++fd) {
    sockaddr_storage other{};
    socklen_t size = sizeof other;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &size) == 0 && port_of(other) == listener_port)
      sender = fd;
  }
  if (sender < 0) return false;
  sockaddr_storage own{};
  socklen_t size = sizeof own;
  ::getsockname(sender, reinterpret_cast<sockaddr*>(&own), &size);
  const int receiver = socket_between(listener_port, port_of(own));
  const int small = 4096;
  return receiver >= 0 && ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0 &&
         ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0;
}

class WriteLimitTest : public PreparedEngineTest {
 protected:
  bool has_row() {
    return engine->with_state([](const vm::engine::EngineState& state) { return !state.transfers.empty(); });
  }
};

// The clip message and a secure request go out in one write each; a peer that takes none of it holds
// either for 20 s, then the write gives up.
TEST_F(WriteLimitTest, AMessageThePeerNeverTakesFailsTwentySecondsAfterItsWriteBegan) {
  const std::string big(kUnbufferable, 'a');
  struct Case {
    const char* what;
    std::function<asio::awaitable<Outcome>()> send;
  };
  const Case cases[] = {
      {"a text entry",
       [&] {
         vm::store::HistoryEntry text;
         text.id = "entry-1";
         text.text = big;
         return vm::engine::net::send_entry_to_peer(*engine, receiver_target(listener.endpoint(), pair_key_fill), text, false);
       }},
      {"a pin request",
       [&] {
         const vm::protocol::SecureMsg pin{
             vm::protocol::SecureMsg::Pin{.hash = "ab12", .text = big, .pinned = true}};
         return vm::engine::net::secure_request(*engine, receiver_target(listener.endpoint(), pair_key_fill), pin);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaskResult<Outcome> task(harness.runtime, c.send());
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    // Bytes arriving mean the write has begun, and with it its time limit.
    ASSERT_TRUE(eventually([&] { return !peer->silent(); }));
    const auto ended = ends_at_limit(harness.clock, task, 20s);
    ASSERT_TRUE(ended) << "the write did not end at its limit";
    EXPECT_TRUE(timed_out_with(*ended, "전송 시간 초과"));
  }
}

// Each chunk has its own 20 s. The send then waits the reply time for an answer the peer may have sent
// before it stopped, and ends with the write's failure.
TEST_F(WriteLimitTest, AChunkThePeerNeverTakesEndsTheChunkPhaseAtTwentySeconds) {
  const fs::path path = harness.folder.path() / "movie.bin";
  write_file_bytes(path, pattern_bytes(2 * chunk_bytes));
  vm::store::HistoryEntry file;
  file.id = "entry-2";
  file.kind = vm::store::ClipKind::File;
  file.name = "movie.bin";
  file.path = path.string();
  TaskResult<Outcome> task(harness.runtime,
                           vm::engine::net::send_entry_to_peer(*engine, receiver_target(listener.endpoint(), pair_key_fill, true), file, false));
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->read_frame()) << "the sender in clear";
  ASSERT_TRUE(peer->read_frame()) << "the sealed clip";
  // The sender waits for the offset now, so nothing of a chunk is on its way yet.
  ASSERT_TRUE(shrink_buffers(listener.endpoint().port()));
  peer->send_frame(offset_reply(0));
  ASSERT_TRUE(eventually([&] { return has_row(); }));

  ASSERT_TRUE(harness.clock.advance(20s - 1ns));
  EXPECT_TRUE(has_row()) << "the chunk gave up early";
  EXPECT_FALSE(task.done());
  ASSERT_TRUE(harness.clock.advance(1ns));
  EXPECT_FALSE(has_row()) << "the chunk phase still runs at its limit";
  const auto ended = ends_at_limit(harness.clock, task, 5s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(timed_out_with(*ended, "전송 시간 초과"));
}

}  // namespace
