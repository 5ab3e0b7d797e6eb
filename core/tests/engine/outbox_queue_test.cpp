/*
 * Exercises outbox_push and outbox_remove on an engine with one paired peer and compares the queue
 * in memory with the outbox file that follows it. The push cases cover duplicates, age and length;
 * a further test blocks the file on disk and moves the manual clock to watch the retries. The
 * remaining ones show that an unpaired id gets no queue and that removing the last item removes
 * the peer's list too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/sending/outbox_queue.hpp"
#include "send_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;
using vm::store::OutItem;

constexpr std::int64_t kQueueNow = 1'700'000'000'000;  // the manual clock's wall reading

TEST(OutboxPush, KeepsOneItemPerEntryNoneTooOldAndAtMostTwenty) {
  // The stamps run from 1000 to 981 ms before now, so none of the twenty is too old. Adding "new"
  // makes 21, "e0" goes, and "e1" to "e19" plus "new" remain.
  std::vector<OutItem> twenty;
  std::vector<std::string> after_twenty;
  for (int at = 0; at < 20; ++at) twenty.push_back({"e" + std::to_string(at), kQueueNow - 1000 + at});
  for (int at = 1; at < 20; ++at) after_twenty.push_back("e" + std::to_string(at));
  after_twenty.push_back("new");

  struct Case {
    const char* name;
    std::optional<std::vector<OutItem>> before;
    std::vector<std::string> after;
  };
  // The age limit is 12 × 3600 × 1000 = 43'200'000 ms: an item of exactly that age goes, and one
  // of 43'199'999 ms stays. A stamp in the future gives a negative age and stays. For the smallest
  // int64 the plain subtraction now minus stamp would overflow, so that case has to be caught and
  // counted as old.
  const Case cases[] = {
      {"a peer without a list gets one", std::nullopt, {"new"}},
      {"a repeated entry moves to the end",
       std::vector<OutItem>{{"new", kQueueNow - 10}, {"b", kQueueNow - 5}},
       {"b", "new"}},
      {"the 21st entry pushes out the first queued", twenty, after_twenty},
      {"12 hours old is dropped", std::vector<OutItem>{{"old", kQueueNow - 43'200'000}}, {"new"}},
      {"1 ms younger than 12 hours stays",
       std::vector<OutItem>{{"young", kQueueNow - 43'199'999}},
       {"young", "new"}},
      {"stamped in the future stays",
       std::vector<OutItem>{{"later", kQueueNow + 3'600'000}},
       {"later", "new"}},
      {"an age past the range counts as old",
       std::vector<OutItem>{{"ancient", std::numeric_limits<std::int64_t>::min()}},
       {"new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    if (c.before) f.set_queue("p1", *c.before);

    vm::engine::outbox_push(*f.engine, "p1", "new");

    EXPECT_EQ(f.queued("p1"), c.after);
    const auto items = f.items("p1");
    ASSERT_FALSE(items.empty());
    // The stamp is the time of this push, also where "new" was already queued with an older one.
    EXPECT_EQ(items.back().ts, kQueueNow);
    const auto file = f.take_outbox_file();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (vm::store::Outbox{{"p1", items}}));
    // The device rows show the queue length.
    EXPECT_TRUE(f.harness.take_wakeup((*f.engine)->snapshotNotify));
  }
}

// Memory stays authoritative: the file catches up once the disk takes it, and the user hears of the failure
// once however often it is tried meanwhile.
TEST(OutboxPush, AFailedWriteLeavesTheQueueChangedIsToldOnceAndIsTriedAgainUntilItLands) {
  SendFixture f({reachable_peer("p1")});
  // A directory under the temporary name makes the write fail with "Is a directory", whatever
  // rights the test runs with.
  const auto blocker = f.harness.data_dir() / "outbox.json.tmp";
  std::filesystem::create_directories(blocker);
  velmoranth_test::LogCapture logs;

  vm::engine::outbox_push(*f.engine, "p1", "a");
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.queued("p1"), std::vector<std::string>{"a"});
  EXPECT_FALSE(std::filesystem::exists(f.outbox_file()));
  // Retries come every 5 s, so these 15 s hold several failed attempts. The counts below must
  // still show one warning and one notice.
  ASSERT_TRUE(f.harness.clock.advance(15s));
  EXPECT_FALSE(std::filesystem::exists(f.outbox_file()));

  std::vector<std::string> warnings;
  for (const auto& line : logs.lines()) {
    if (line.level == vm::util::LogLevel::Warn) warnings.push_back(line.message);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], testing::StartsWith("outbox.json save: "));
  const auto notices = f.harness.events->notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (vm::engine::Notice{vm::engine::Notice::Error{
                            "outbox.json 저장 실패: 파일을 쓰지 못했습니다 (Is a directory)"}}));

  std::filesystem::remove(blocker);
  // The last failed attempt was at 15 s, so the next is due at 20 s: nothing may be written 1 ms
  // before that.
  ASSERT_TRUE(f.harness.clock.advance(4999ms));
  EXPECT_FALSE(std::filesystem::exists(f.outbox_file()));
  ASSERT_TRUE(f.harness.clock.advance(1ms));
  const auto file = f.take_outbox_file();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (vm::store::Outbox{{"p1", {{"a", kQueueNow}}}}));
  // Still the one notice from the first failure; the successful write adds none.
  EXPECT_EQ(f.harness.events->notices().size(), 1u);
}

TEST(OutboxPush, KeepsNoQueueForAnIdThatIsNotPaired) {
  SendFixture f({reachable_peer("p1")});
  // Setting up the engine may have left a wakeup pending. Taking it here lets the last check speak
  // for the push alone.
  static_cast<void>(f.harness.take_wakeup((*f.engine)->snapshotNotify));

  vm::engine::outbox_push(*f.engine, "stranger", "a");

  EXPECT_EQ(f.queued("stranger"), std::nullopt);
  EXPECT_EQ(f.take_outbox_file(), std::nullopt);
  EXPECT_FALSE(f.harness.take_wakeup((*f.engine)->snapshotNotify));
}

TEST(OutboxRemove, DropsEveryItemOfTheEntryAndThePeerWithItsLastItem) {
  SendFixture f({reachable_peer("p1")});
  // "a" is queued on both sides of "b", so stopping at the first match would leave one behind.
  f.set_queue("p1", {{"a", kQueueNow}, {"b", kQueueNow}, {"a", kQueueNow}});

  vm::engine::outbox_remove(*f.engine, "p1", "a");
  EXPECT_EQ(f.queued("p1"), std::vector<std::string>{"b"});
  ASSERT_TRUE(f.take_outbox_file());

  vm::engine::outbox_remove(*f.engine, "p1", "b");
  EXPECT_EQ(f.queued("p1"), std::nullopt);
  // An empty Outbox means that a file was written with no peers in it; nullopt would mean that
  // there is no file.
  EXPECT_EQ(f.take_outbox_file(), vm::store::Outbox{});

  // Nothing to remove still writes the file.
  vm::engine::outbox_remove(*f.engine, "p1", "b");
  EXPECT_EQ(f.take_outbox_file(), vm::store::Outbox{});
}

}  // namespace
