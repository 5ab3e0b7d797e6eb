// The memory a text received from a paired device takes on its way from the socket into the clipboard, the
// history and the history file, with every allocation of the process counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "support/allocation_counter.hpp"
#include "support/last_clip_clipboard.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace velmoranth_test;

// Plain words, so that the text is neither escaped in the history file nor taken for a secret.
std::string words_of_size(std::size_t size) {
  static constexpr std::string_view word = "clipboard ";
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(word.substr(0, size - text.size()));
  return text;
}

class ReceivedTextMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.write_config(receiver_config());
    auto config = harness.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    config.clipboard = clipboard;
    auto started = harness.start(std::move(config));
    ASSERT_TRUE(started) << started.error().full();
    engine.emplace(*started);
  }

  // The most the process held above its start while the clip came in, until the history file that holds
  // it had landed.
  std::uint64_t peak_receiving(const vm::protocol::ClipMeta& clip) {
    const std::string exchange = clip_exchange(clip);
    std::optional<AllocationCounter> counter(std::in_place);
    auto client = raw_connect({asio::ip::address_v4::loopback(), (*engine)->port});
    EXPECT_TRUE(client.send(exchange));
    EXPECT_EQ(client.read_frame(), ack_reply);
    EXPECT_TRUE(harness.runtime.settle());
    EXPECT_TRUE(harness.clock.advance((*engine)->config.limits.historySaveDelay));
    return counter->peak();
  }

  EngineHarness harness;
  std::shared_ptr<LastClipClipboard> clipboard = std::make_shared<LastClipClipboard>();
  std::optional<vm::engine::Engine> engine;
};

// The frame read from the socket, the text decoded from it, the clipboard's copy, the entry and the history
// file's text: what may be held at once is the clipboard's copy, the entry and the file's text, every other
// copy gone before the next is made. What any exchange holds besides (the connection's buffer, the tasks'
// records) is that of a text of a few bytes.
TEST_F(ReceivedTextMemoryTest, AReceivedTextHoldsAtMostThreeTimesItsSizeUntilItsHistoryFileHasLanded) {
  const std::uint64_t any_exchange =
      peak_receiving(text_clip("0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f", "a short text"));
  // As large as a frame may carry.
  constexpr std::size_t text_size = 16'000'000;
  const std::uint64_t peak =
      peak_receiving(text_clip("5d0c4b3a-2f1e-4d9c-8b7a-6f5e4d3c2b1a", words_of_size(text_size)));

  const std::filesystem::path history_file = harness.data_dir() / "history.json";
  ASSERT_TRUE(std::filesystem::exists(history_file));
  EXPECT_GT(std::filesystem::file_size(history_file), text_size);
  EXPECT_LE(peak, 3 * text_size + any_exchange)
      << (peak - any_exchange) / double(text_size) << " times the text's size, " << any_exchange
      << " bytes for any exchange";
}

}  // namespace
