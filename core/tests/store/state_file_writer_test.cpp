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
  EXPECT_FALSE(writer.claim_write());
  ASSERT_TRUE(writer.unlanded_failure());

  std::filesystem::remove(writer.path());
  const std::uint64_t landed = writer.stage("landed");
  EXPECT_TRUE(writer.wait_written(landed).ok());
  EXPECT_TRUE(writer.wait_written(refused).ok());
  EXPECT_EQ(read_file_bytes(writer.path()), "landed");
  EXPECT_FALSE(writer.unlanded_failure());
}

// A content whose write failed stays held: a claimed retry, or the last write before the end, puts it on disk
// once the disk takes it, unless a newer one took its place.
TEST(StateFileWriter, AFailedContentIsWrittenAgainByARetryOrTheLastWrite) {
  for (const bool by_retry : {true, false}) {
    SCOPED_TRACE(by_retry ? "a claimed retry" : "the last write");
    ScratchFolder folder;
    StateFileWriter writer(folder.path() / "config.json");
    EXPECT_FALSE(writer.claim_retry());  // nothing failed
    EXPECT_TRUE(writer.write_unless_landed().ok());
    std::filesystem::create_directory(writer.path());
    ASSERT_FALSE(writer.wait_written(writer.stage("first")).ok());
    ASSERT_FALSE(writer.write_unless_landed().ok());  // still blocked: tried and failed again

    std::filesystem::remove(writer.path());
    if (by_retry) {
      ASSERT_TRUE(writer.claim_retry());
      EXPECT_FALSE(writer.claim_retry());
      EXPECT_FALSE(writer.claim_write());
      writer.write_staged();
    } else {
      EXPECT_TRUE(writer.write_unless_landed().ok());
    }
    EXPECT_EQ(read_file_bytes(writer.path()), "first");
    EXPECT_FALSE(writer.claim_retry());
    EXPECT_FALSE(writer.unlanded_failure());
    EXPECT_TRUE(writer.write_unless_landed().ok());

    std::filesystem::remove(writer.path());
    std::filesystem::create_directory(writer.path());
    ASSERT_FALSE(writer.wait_written(writer.stage("second")).ok());
    writer.stage("third");
    EXPECT_FALSE(writer.claim_retry());  // the newer content has its own write coming
    std::filesystem::remove(writer.path());
    ASSERT_TRUE(writer.claim_write());
    writer.write_staged();
    EXPECT_EQ(read_file_bytes(writer.path()), "third");
  }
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
