#pragma once

// A receiving engine on loopback and the sending device played over a raw socket (sender_exchange.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine_net/sender_exchange.hpp"
#include "engine_net/served_engine.hpp"

namespace velmoranth_test {

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(served.engine);
    std::filesystem::create_directories(downloads());
  }

  velmoranth_core::engine::Engine& engine() { return *served.engine; }
  std::filesystem::path downloads() const { return served.harness.folder.path() / "downloads"; }

  RawConnection open_clip(const velmoranth_core::protocol::ClipMeta& clip) {
    auto client = raw_connect(served.endpoint());
    EXPECT_TRUE(client.send(clip_exchange(clip)));
    return client;
  }

  // The reply after which the receiver closed, once the engine has come to rest. While another reception
  // waits for chunks its writer holds the blocking pool, so the engine cannot come to rest: `settle` false.
  std::optional<std::string> last_reply(RawConnection& client, bool settle = true) {
    auto reply = client.read_frame();
    EXPECT_TRUE(client.closed_by_peer());
    if (settle) {
      EXPECT_TRUE(served.harness.runtime.settle());
    }
    return reply;
  }

  // The files in the download folder, names only.
  std::vector<std::string> download_names() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(downloads(), error))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ServedEngine served{receiver_config()};
};

}  // namespace velmoranth_test
