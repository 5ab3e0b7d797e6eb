#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/state_file_writer.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

using velmoranth_core::store::StateFileWriter;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;

namespace {

TEST(StateFileWriter, AWriteTakesTheNewestStagedContentAndIsAskedForOnce) {
  ScratchFolder folder;
  StateFileWriter writer(folder.path() / "outbox.json");
  EXPECT_FALSE(writer.claim_write());  // nothing staged

  EXPECT_EQ(writer.stage("first"), 1u);
  EXPECT_EQ(writer.stage("second"), 2u);
  EXPECT_TRUE(writer.claim_write());
  EXPECT_FALSE(writer.claim_write());  // the write asked for will reach whatever comes next
  EXPECT_FALSE(std::filesystem::exists(writer.path()));

  writer.write_staged();
  EXPECT_EQ(read_file_bytes(writer.path()), "second");
  EXPECT_FALSE(writer.claim_write());
  // The content staged first is on disk as part of the newer one.
  EXPECT_TRUE(writer.wait_written(1).ok());

  EXPECT_EQ(writer.stage("third"), 3u);
  EXPECT_TRUE(writer.claim_write());
}

TEST(StateFileWriter, AWaiterHearsOfTheFailureUntilANewerContentLands) {
  ScratchFolder folder;
  StateFileWriter writer(folder.path() / "config.json");
  // Nothing can be renamed over a folder.
  std::filesystem::create_directory(writer.path());

  const std::uint64_t refused = writer.stage("refused");
  const auto failed = writer.wait_written(refused);
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().full().empty());
  // The content is not kept for a retry: the next change stages the whole state again.
  EXPECT_FALSE(writer.claim_write());

  std::filesystem::remove(writer.path());
  const std::uint64_t landed = writer.stage("landed");
  EXPECT_TRUE(writer.wait_written(landed).ok());
  EXPECT_TRUE(writer.wait_written(refused).ok());
  EXPECT_EQ(read_file_bytes(writer.path()), "landed");
}

// Threads stage in an order a lock of their own fixes, as the engine lock does, then either wait for their
// write or leave it to the writer; whatever the interleaving, the newest content is the one on disk.
TEST(StateFileWriter, ManyThreadsLeaveTheNewestContentOnDisk) {
  ScratchFolder folder;
  StateFileWriter writer(folder.path() / "config.json");
  std::mutex order;
  std::uint64_t newest_number = 0;
  std::string newest;

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string content = "thread " + std::to_string(t) + " change " + std::to_string(i);
        std::uint64_t number = 0;
        {
          std::lock_guard lock(order);
          number = writer.stage(content);
          EXPECT_GT(number, newest_number);
          newest_number = number;
          newest = content;
        }
        if ((t + i) % 2 == 0) {
          EXPECT_TRUE(writer.wait_written(number).ok());
        } else if (writer.claim_write()) {
          writer.write_staged();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(newest_number, 200u);
  EXPECT_EQ(read_file_bytes(writer.path()), newest);
  EXPECT_FALSE(writer.claim_write());
}

}  // namespace
