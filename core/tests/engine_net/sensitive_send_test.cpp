/*
 * Checks what an engine puts on the wire for a text entry that has a rich-text side file, once
 * ordinary and once sensitive. The send runs as a task on the harness runtime while the test
 * thread plays the peer on the listener: it accepts, opens the sealed clip and acknowledges, and
 * only then is the task's result taken.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/net/entry_send.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/secure.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace velmoranth_test;
using vm::protocol::ClipMeta;

constexpr const char* kEntryId = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";

class SensitiveSendTest : public PreparedEngineTest {
 protected:
  // The clip as the peer opens it (its JSON kept in `plaintext`), after which the peer acknowledges.
  std::optional<ClipMeta> received_clip() {
    auto conn = listener.accept();
    // The first frame is read only to get past it; the sealed clip is the second.
    if (!conn || !conn->read_frame()) return std::nullopt;
    const auto sealed = conn->read_frame();
    if (!sealed) return std::nullopt;
    // The engine is the sender here, so its own id, not `sender_id`, has to match what the frame
    // was sealed with.
    auto opened = vm::crypto::open_frame(*pair_cipher(), own_id(),
                                         vm::util::ByteBuffer(sealed->begin(), sealed->end()));
    if (!opened) return std::nullopt;
    plaintext.assign(opened->plaintext().begin(), opened->plaintext().end());
    auto message = vm::protocol::decode_secure_msg(plaintext);
    if (!message) return std::nullopt;
    conn->send_frame(ack_reply);
    return std::get<ClipMeta>(message->message);
  }

  std::string plaintext;
};

// The rich parts of a sensitive text stay on this device even when its side file is there to be read.
TEST_F(SensitiveSendTest, ASensitiveTextGoesWithoutItsRichParts) {
  const auto side_file = vm::protocol::save_rich_text(
      (*engine)->mediaDir, kEntryId, {.text = "", .html = "<b>hunter2</b>", .rtf = R"({\rtf1 hunter2})"});
  ASSERT_TRUE(side_file);
  // The ordinary pass shows that the side file can be read, so missing parts in the sensitive pass
  // come from the flag.
  for (const bool sensitive : {false, true}) {
    SCOPED_TRACE(sensitive ? "sensitive" : "ordinary");
    vm::store::HistoryEntry entry;
    entry.id = kEntryId;
    entry.text = "hunter2";
    entry.rich = side_file;
    entry.sensitive = sensitive;
    TaskResult<vm::util::Status> task(harness.runtime,
                                      vm::engine::net::send_entry_to_peer(*engine, receiver_target(listener.endpoint(), pair_key_fill), entry, false));
    const auto clip = received_clip();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->text, "hunter2");
    EXPECT_EQ(clip->sensitive, sensitive);
    EXPECT_EQ(clip->html.has_value(), !sensitive);
    EXPECT_EQ(clip->rtf.has_value(), !sensitive);
    // Searching the raw JSON also catches markup under a member that decoding would drop.
    EXPECT_EQ(plaintext.find("<b>") != std::string::npos, !sensitive) << plaintext;
    // The acknowledgement may still be on its way, and `take()` needs a finished task.
    ASSERT_TRUE(eventually([&] { return task.done(); }));
    EXPECT_TRUE(task.take());
  }
}

}  // namespace
