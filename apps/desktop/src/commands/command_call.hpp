#pragma once

// One call of a page command as the native side receives it, and the reply that answers it exactly once.
// The shell's page bridge and the headless command bridge both build these.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velmoranth_desktop_lib::commands {

// What a reply hands back: on success compact JSON text, on failure the text shown to the user.
struct ReplyAnswer {
  bool success = false;
  std::string body;

  bool operator==(const ReplyAnswer&) const = default;
};

// Answers a call exactly once, from any thread; copies share that one answer. A second answer is dropped.
// When the last copy goes unanswered the call fails with "command {name} ended without a reply", so no page
// call waits for ever. `deliver` is called at most once, on the answering thread (or the one that dropped
// the last copy); it must not throw.
class Reply {
 public:
  Reply(std::string command, std::function<void(ReplyAnswer)> deliver);

  void succeed(std::string json) const { answer(ReplyAnswer{true, std::move(json)}); }
  void fail(std::string text) const { answer(ReplyAnswer{false, std::move(text)}); }
  bool answered() const;

 private:
  struct State;
  void answer(ReplyAnswer answer) const;
  std::shared_ptr<State> state_;
};

// A call that carried raw bytes in place of a JSON object.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};

struct CommandCall {
  // The label of the calling window ("main" or "quick").
  std::string window;
  std::string name;
  // The JSON text of the arguments, or the raw bytes of a binary call.
  std::variant<std::string, BytesPayload> args;
  Reply reply;
};

}  // namespace velmoranth_desktop_lib::commands
