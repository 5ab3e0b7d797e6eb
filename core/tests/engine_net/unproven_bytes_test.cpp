#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/unproven_bytes.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/sealed_exchange.hpp"
#include "engine_net/served_engine.hpp"
#include "protocol/frame.hpp"
#include "support/allocation_counter.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using namespace velmoranth_test;

asio::ip::address host(unsigned last_byte) { return asio::ip::make_address_v4(0x7f000000u + last_byte); }

// A valid hello padded with a member that is dropped unread, to `size` bytes or a little more: a frame
// larger than the connection's read buffer that the engine answers.
std::string padded_hello(std::size_t size) {
  std::string body = R"({"type":"hello","v":1,"id":"5d1f0c3e-8a2b-4c6d-9e0f-112233445566","name":"Phone",)"
                     R"("platform":"android","port":5000,"pad":")";
  body.append(size > body.size() ? size - body.size() : 0, 'a');
  body += "\"}";
  return body;
}

bool answers_hello(RawConnection& connection) {
  const auto reply = connection.read_frame();
  return reply && reply->find(R"("type":"hello")") != std::string::npos;
}

constexpr const char* kPairedDeviceId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";

vm::store::Config config_with_paired_device() {
  vm::store::Config stored;
  stored.deviceId = "1b2c3d4e-0000-4000-8000-000000000001";
  stored.peers = {paired_peer(kPairedDeviceId)};
  return stored;
}

// The header of a frame of the largest size and the first `sent` bytes of its body.
std::string largest_frame_start(std::size_t sent) {
  return header_of(vm::protocol::max_frame_body) + std::string(sent, 'a');
}

// A header holds nothing: hosts that announce the largest frames and stall leave the budget to a paired
// device whose large text comes meanwhile.
TEST(UnprovenBytes, StalledHeadersOfLargestFramesLeaveRoomForAPairedDevicesText) {
  ServedEngine served(config_with_paired_device());
  ASSERT_TRUE(served.engine);
  std::vector<RawConnection> stalled;
  for (unsigned i = 0; i < 32; ++i) {
    stalled.push_back(raw_connect(served.endpoint(), host(2 + i % 8)));
    ASSERT_TRUE(stalled.back().send(largest_frame_start(i % 2 == 0 ? 0 : 1024)));
  }
  ASSERT_TRUE(served.harness.runtime.settle());

  auto paired = raw_connect(served.endpoint());
  const std::string exchange = secure_exchange(
      kPairedDeviceId,
      text_clip_message(kPairedDeviceId, "6c0d3f1e-2b4a-4c5d-8e6f-7a8b9c0d1e2f", std::string(4'194'304, 'x')));
  // Sent from a thread of its own: a server that does not read would hold a send of this size.
  std::thread sender([&] { paired.send(exchange); });
  EXPECT_EQ(paired.read_frame(), R"({"type":"ack"})");
  paired.shutdown_write();
  sender.join();
  for (auto& connection : stalled) EXPECT_TRUE(connection.silent());
}

// A host whose frames have brought the bytes of its share waits for room for more, within its first
// frame's limit; a device at another address is read meanwhile.
TEST(UnprovenBytes, AFrameOverItsAddressesShareWaitsForRoomWhileAnotherAddressIsServed) {
  ServedEngine served;
  ASSERT_TRUE(served.engine);
  // Past half of its announced length, a body takes all of it.
  auto holding = raw_connect(served.endpoint(), host(2));
  ASSERT_TRUE(holding.send(largest_frame_start(vm::protocol::max_frame_body / 2 + 1)));
  ASSERT_TRUE(served.harness.runtime.settle());

  auto waiting = raw_connect(served.endpoint(), host(2));
  ASSERT_TRUE(waiting.send_frame(padded_hello(1'048'576)));
  auto elsewhere = raw_connect(served.endpoint(), host(3));
  ASSERT_TRUE(elsewhere.send_frame(padded_hello(1'048'576)));
  EXPECT_TRUE(answers_hello(elsewhere));
  ASSERT_TRUE(served.harness.runtime.settle());
  EXPECT_TRUE(waiting.silent());

  // The wait is part of the first frame's limit; a connection that goes gives its bytes back.
  ASSERT_TRUE(served.harness.clock.advance(served.harness.config().limits.net.firstFrame));
  EXPECT_TRUE(holding.closed_by_peer());
  EXPECT_TRUE(waiting.closed_by_peer());
  auto later = raw_connect(served.endpoint(), host(2));
  ASSERT_TRUE(later.send_frame(padded_hello(1'048'576)));
  EXPECT_TRUE(answers_hello(later));
}

// A connection that waits for room reads on, so its peer's close ends it, and gives its slot back, while
// the clock stands still.
TEST(UnprovenBytes, AConnectionWaitingForRoomEndsAsItsPeerCloses) {
  ServedEngine served;
  ASSERT_TRUE(served.engine);
  LogCapture log;
  // Two largest frames from one address cannot both grow: the first to hold room makes the other wait.
  auto holding = raw_connect(served.endpoint(), host(2));
  ASSERT_TRUE(holding.send(largest_frame_start(131'072)));
  ASSERT_TRUE(served.harness.runtime.settle());
  auto waiting = raw_connect(served.endpoint(), host(2));
  ASSERT_TRUE(waiting.send(largest_frame_start(1024)));
  ASSERT_TRUE(served.harness.runtime.settle());

  const std::string ended = "conn 127.0.0.2:" + std::to_string(waiting.local_port()) + ": early eof";
  EXPECT_TRUE(log.messages("velmoranth_core::engine::net").empty());
  waiting.close();
  EXPECT_TRUE(eventually([&] {
    const auto messages = log.messages("velmoranth_core::engine::net");
    return std::ranges::find(messages, ended) != messages.end();
  }));
  EXPECT_TRUE(holding.silent());
  // The other's end is logged too before the capture goes, not while it goes.
  const std::string held_ended = "conn 127.0.0.2:" + std::to_string(holding.local_port()) + ": early eof";
  holding.close();
  EXPECT_TRUE(eventually([&] {
    const auto messages = log.messages("velmoranth_core::engine::net");
    return std::ranges::find(messages, held_ended) != messages.end();
  }));
}

// Connections from several hosts each send a whole frame of the largest size: the engine holds no more than
// the budget of their bodies at a time, and every one of them is read in its turn.
TEST(UnprovenBytes, AFloodOfLargestFramesHoldsNoMoreThanTheBudget) {
  ServedEngine served;
  ASSERT_TRUE(served.engine);
  constexpr unsigned hosts = 6;
  constexpr unsigned per_host = 2;
  const std::string frame =
      header_of(vm::protocol::max_frame_body) + std::string(vm::protocol::max_frame_body, 'a');
  std::vector<RawConnection> clients;
  for (unsigned i = 0; i < hosts * per_host; ++i) {
    clients.push_back(raw_connect(served.endpoint(), host(2 + i / per_host)));
    ASSERT_TRUE(clients.back().valid());
  }

  // Twice the budget refuses the allocation past it: an engine without the bound fails here quickly
  // instead of taking the machine's memory.
  AllocationCounter counter(2 * vm::engine::net::max_unproven_bytes);
  std::vector<std::thread> senders;
  std::vector<char> sent(clients.size(), 0);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    senders.emplace_back([&, i] { sent[i] = clients[i].send(frame) && clients[i].closed_by_peer(60s); });
  }
  for (auto& sender : senders) sender.join();

  EXPECT_FALSE(counter.refused());
  // The budget, half as much again for bodies that grow in the same moment, the read buffers and what the
  // engine holds anyway.
  EXPECT_LE(counter.peak(), vm::engine::net::max_unproven_bytes * 3 / 2 + 8'388'608);
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(sent[i]) << "client " << i << " was read to its end";
}

}  // namespace
