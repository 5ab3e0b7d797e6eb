/*
 * Runs real bridge processes and checks them only through their input lines, output lines, exit
 * code and memory use. The tests cover two bridges connecting over loopback, clipboard writes and
 * refusals, and malformed input followed by end of input. Each test sends a JSON request and waits
 * for the line that answers it, while snapshot events are searched for separately because they
 * arrive in between. Values the test cannot know beforehand, such as a bridge's port and id, are
 * read from its own snapshot.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge_process.hpp"
#include "support/scratch_folder.hpp"
#include "util/json.hpp"

namespace {

namespace json = velmoranth_core::util::json;
using velmoranth_test::BridgeProcess;
using velmoranth_test::ScratchFolder;

// The first element is the program to start. No TCP port is given, so the system chooses one and
// several bridges can run at once, each with its own data folder.
std::vector<std::string> bridge_arguments(const ScratchFolder& folder, const std::string& name) {
  return {VELMORANTH_BRIDGE, "--data", (folder.path() / name).string(), "--name", name};
}

// The text of the member at `path` (member names, one level each) of the JSON line; nothing when absent.
std::optional<std::string> member_text(const std::string& line, std::initializer_list<std::string_view> path) {
  auto root = json::parse(std::string_view(line));
  if (!root) return std::nullopt;
  json::Value at = *root;
  for (const std::string_view name : path) {
    auto next = at.find(name);
    if (!next) return std::nullopt;
    at = *next;
  }
  // Strings and numbers come back as their text without quotes; anything else, such as an array or
  // object, comes back as its JSON source.
  return at.type() == json::Type::String || at.type() == json::Type::Number ? at.text() : std::string(at.source());
}

bool is_snapshot_with(const std::string& line, std::string_view list, std::string_view needle) {
  if (!line.starts_with(R"({"event":"snapshot")")) return false;
  // A list arrives here as JSON source, so the needle may match anywhere in its entries.
  const auto listed = member_text(line, {"payload", list});
  return listed && listed->find(needle) != std::string::npos;
}

// The peak resident memory of a running process, in KiB.
std::size_t peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The six characters of "VmHWM:" are cut off; stoul skips the blanks and stops at the unit, so
    // "VmHWM:   5120 kB" gives 5120.
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST(Bridge, TwoBridgesOnLoopbackConnectAndTheClipboardIsTakenAsACopy) {
  // Declared before the bridges so that it is destroyed after them, once their processes have
  // ended.
  ScratchFolder folder;
  BridgeProcess alpha(bridge_arguments(folder, "Alpha"));
  BridgeProcess beta(bridge_arguments(folder, "Beta"));
  ASSERT_TRUE(alpha.started() && beta.started());

  ASSERT_TRUE(beta.send_line(R"({"id":"me","cmd":"snapshot"})"));
  const auto beta_state = beta.answer(R"("me")");
  ASSERT_TRUE(beta_state);
  const auto beta_id = member_text(*beta_state, {"ok", "me", "id"});
  const auto beta_port = member_text(*beta_state, {"ok", "me", "port"});
  ASSERT_TRUE(beta_id && beta_port) << *beta_state;

  ASSERT_TRUE(alpha.send_line(R"({"id":1,"cmd":"connect_address","args":{"address":"127.0.0.1:)" + *beta_port +
                              R"("}})"));
  const auto connected = alpha.answer("1");
  ASSERT_TRUE(connected);
  // The id in alpha's answer must be the one beta reported for itself, which shows that the
  // connection reached beta.
  EXPECT_EQ(member_text(*connected, {"ok", "id"}), beta_id) << *connected;
  EXPECT_EQ(member_text(*connected, {"ok", "name"}), "Beta");
  // The search starts at the first line collected, so an event that came before the answer is
  // found as well.
  EXPECT_TRUE(alpha.wait_for([&](const std::string& line) { return is_snapshot_with(line, "devices", *beta_id); }))
      << "a snapshot event lists the device";

  ASSERT_TRUE(alpha.send_line(R"({"id":2,"cmd":"bridge.set_clipboard","args":{"text":"copied elsewhere"}})"));
  EXPECT_EQ(alpha.answer("2"), R"({"id":2,"ok":null})");
  ASSERT_TRUE(alpha.send_line(R"({"id":3,"cmd":"bridge.clipboard"})"));
  EXPECT_EQ(alpha.answer("3"), R"({"id":3,"ok":{"kind":"text","text":"copied elsewhere","sequence":2}})");
  EXPECT_TRUE(alpha.wait_for([](const std::string& line) { return is_snapshot_with(line, "history", "copied elsewhere"); }))
      << "the watcher took the write as a copy made on this machine";

  // End of input is the request to stop. Beta is left to its destructor, which closes its input
  // and kills it.
  alpha.close_input();
  EXPECT_EQ(alpha.wait_exit(), 0);
}

// A 3 by 2 PNG, in base64.
constexpr std::string_view small_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAFUlEQVR4nGP4z8DAAMH/gdR/"
    "IPEfAErJCPjuaEC2AAAAAElFTkSuQmCC";

TEST(Bridge, TheClipboardTakesRichTextAndImagesAndEveryWriteMovesItsCounter) {
  ScratchFolder folder;
  BridgeProcess bridge(bridge_arguments(folder, "Alpha"));
  ASSERT_TRUE(bridge.started());

  struct Case {
    std::string args;
    bool written;
    std::string content;  // what the clipboard reads afterwards
  };
  // The order matters, as all cases share one clipboard: the two accepted writes bring the counter
  // to 2 and then 3, and the refused ones after them must still read 3.
  const std::vector<Case> cases{
      {R"({"text":"bold","html":"<b>bold</b>"})", true,
       R"({"kind":"rich","text":"bold","html":"<b>bold</b>","sequence":2})"},
      {R"({"png":")" + std::string(small_png) + R"("})", true,
       R"({"kind":"image","text":null,"sequence":3})"},
      // Not base64, and base64 of bytes that are no image: refused, the clipboard left as it was.
      {R"({"png":"not base64"})", false, R"({"kind":"image","text":null,"sequence":3})"},
      {R"({"png":"aGVsbG8="})", false, R"({"kind":"image","text":null,"sequence":3})"},
      {R"({"html":"<b>no text</b>"})", false, R"({"kind":"image","text":null,"sequence":3})"},
  };
  // Each case uses two ids, one to write and one to read back: 1 and 2 for the first, 3 and 4 for
  // the second.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string set_id = std::to_string(++id);
    ASSERT_TRUE(
        bridge.send_line(R"({"id":)" + set_id + R"(,"cmd":"bridge.set_clipboard","args":)" + c.args + "}"));
    const auto set = bridge.answer(set_id);
    ASSERT_TRUE(set);
    // A refusal is recognised only by the missing success answer; its error text is not compared.
    EXPECT_EQ(set->starts_with(R"({"id":)" + set_id + R"(,"ok":null})"), c.written) << *set;
    const std::string read_id = std::to_string(++id);
    ASSERT_TRUE(bridge.send_line(R"({"id":)" + read_id + R"(,"cmd":"bridge.clipboard"})"));
    EXPECT_EQ(bridge.answer(read_id), R"({"id":)" + read_id + R"(,"ok":)" + c.content + "}");
  }
}

TEST(Bridge, LinesThatAreNotRequestsAreAnsweredAndEndOfInputEndsAfterTheAnswersDue) {
  ScratchFolder folder;
  BridgeProcess bridge(bridge_arguments(folder, "Alpha"));
  ASSERT_TRUE(bridge.started());
  // Waiting for a first answer puts the bridge's start-up memory into the baseline taken below.
  ASSERT_TRUE(bridge.send_line(R"({"id":0,"cmd":"snapshot"})"));
  std::size_t at = 0;
  ASSERT_TRUE(bridge.wait_for([](const std::string& line) { return line.starts_with(R"({"id":0,)"); }, 0, &at));
  const std::size_t peak_before = peak_resident_kib(bridge.pid());

  struct Case {
    std::string line;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"not json", R"({"id":null,"err":"expected `null` at line 1 column 2"})"},
      {"[1]", R"({"id":null,"err":"expected a JSON object"})"},
      {R"({"cmd":"snapshot"})", R"({"id":null,"err":"missing field `id`"})"},
      {R"({"id":5})", R"({"id":5,"err":"missing field `cmd`"})"},
      {R"({"id":6,"cmd":"no_such_command"})", R"({"id":6,"err":"Command no_such_command not found"})"},
      {std::string(40 * 1024 * 1024, 'x'), R"({"id":null,"err":"line longer than 16777216 bytes"})"},
  };
  // Several answers carry the id null, so they cannot be told apart by id. Each search therefore
  // begins just after the line matched before it, and the prefix leaves out event lines.
  std::size_t from = at + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    ASSERT_TRUE(bridge.send_line(c.line));
    EXPECT_EQ(bridge.wait_for([](const std::string& line) { return line.starts_with(R"({"id")"); }, from, &at),
              c.answer);
    from = at + 1;
  }
  // The peak never falls, so it can be read after the fact. The overlong line is 40 MiB and the
  // line limit 16 MiB: holding the whole line would exceed the 24 MiB allowed, while stopping at
  // the limit leaves some room.
  EXPECT_LT(peak_resident_kib(bridge.pid()) - peak_before, 24u * 1024)
      << "an overlong line costs at most the line limit, not its length";

  // A slow command still due when input ends is answered before the program ends.
  ASSERT_TRUE(bridge.send_line(R"({"id":7,"cmd":"connect_address","args":{"address":"localhost:1"}})"));
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  // Either a value or an error will do; what counts is that request 7 was answered although input
  // had already closed.
  EXPECT_TRUE(bridge.answer("7"));
}

}  // namespace
