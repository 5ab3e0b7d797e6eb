/*
 * Checks what FakeClipboard offers to other tests: a counter of changes, an exclusion flag, a
 * record of writes, and failures injected for a single call.
 */
#include <gtest/gtest.h>

#include "clipboard/fake/fake_clipboard.hpp"

using namespace velmoranth_core;
using clipboard::TextClip;
using clipboard::fake::FakeClipboard;

TEST(FakeClipboard, CounterMovesOnEveryChangeAndWritesAreRecorded) {
  FakeClipboard board;
  const auto start = board.sequence_number();
  ASSERT_TRUE(start.has_value());
  board.copy(TextClip{"from another program"}, true);
  EXPECT_TRUE(board.is_excluded());
  ASSERT_TRUE(board.write(TextClip{"ours"}).ok());
  EXPECT_FALSE(board.is_excluded());
  // One step for the copy and one for the write; of the two, only the write is recorded.
  EXPECT_EQ(*board.sequence_number(), *start + 2);
  ASSERT_EQ(board.writes().size(), 1u);
  const auto read = board.read();
  ASSERT_TRUE(read.ok());
  // The outer dereference takes the successful result, the inner one the clip, which is absent on
  // an empty clipboard.
  EXPECT_EQ(**read, clipboard::CapturedClip(TextClip{"ours"}));
  board.clear();
  EXPECT_FALSE(board.read()->has_value());
}

TEST(FakeClipboard, InjectedFailuresHitOnceAndLeaveContentAlone) {
  FakeClipboard board;
  board.copy(TextClip{"kept"});
  board.fail_next_write(util::Error(util::ErrorKind::Other, "busy"));
  EXPECT_EQ(board.write(TextClip{"lost"}).error().outer(), "busy");
  board.fail_next_read(util::Error(util::ErrorKind::Other, "locked"));
  EXPECT_FALSE(board.read().ok());
  // The call before used up the injected failure, and the failed write left the old text in place.
  EXPECT_EQ(**board.read(), clipboard::CapturedClip(TextClip{"kept"}));
  board.set_counter_available(false);
  EXPECT_FALSE(board.sequence_number().has_value());
}
