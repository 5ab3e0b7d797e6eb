/*
 * Checks that a Reply and its copies deliver one answer between them: the first given, or a
 * failure once the last copy goes unanswered.
 */
#include "commands/command_call.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "commands/recorded_reply.hpp"

namespace velmoranth_test {
namespace {

using velmoranth_desktop_lib::commands::Reply;
using velmoranth_desktop_lib::commands::ReplyAnswer;

TEST(Reply, TheFirstAnswerWinsAndLaterOnesAreDropped) {
  RecordedReply recorded;
  {
    Reply reply = recorded.reply("copy_item");
    Reply copy = reply;
    reply.succeed("null");
    copy.fail("항목 없음");
    reply.succeed("true");
    // True for the copy although its own fail was dropped, since copies share one answered state.
    EXPECT_TRUE(copy.answered());
  }
  EXPECT_EQ(recorded.answers(), std::vector<ReplyAnswer>{success("null")});
}

TEST(Reply, DroppedUnansweredItFailsNamingTheCommandOnceTheLastCopyGoes) {
  RecordedReply recorded;
  {
    Reply reply = recorded.reply("send_files");
    { Reply copy = reply; }
    // The inner copy is gone but reply still lives, so no failure may be sent yet.
    EXPECT_TRUE(recorded.answers().empty());
  }
  EXPECT_EQ(recorded.answers(),
            std::vector<ReplyAnswer>{failure("command send_files ended without a reply")});
}

TEST(Reply, AnswersRacingOnManyThreadsDeliverOne) {
  RecordedReply recorded;
  {
    Reply reply = recorded.reply("snapshot");
    std::vector<std::jthread> threads;
    // The vector is destroyed before reply and joins its threads there, so all eight calls are
    // over when the answers are counted.
    for (int i = 0; i < 8; ++i) threads.emplace_back([reply, i] { reply.succeed(std::to_string(i)); });
  }
  EXPECT_EQ(recorded.answers().size(), 1u);
}

}  // namespace
}  // namespace velmoranth_test
