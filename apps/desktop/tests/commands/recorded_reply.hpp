/*
 * Gives a command call a reply object that stores its answers, so a test can check both what was
 * answered and how often. The callback inside the reply and the recorder share one locked state,
 * so an answer may come late or from another thread.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command_call.hpp"

namespace velmoranth_test {

// Keeps every answer a call's reply delivers, from whatever thread.
class RecordedReply {
 public:
  velmoranth_desktop_lib::commands::Reply reply(std::string command) {
    return velmoranth_desktop_lib::commands::Reply(std::move(command), [state = state_](auto answer) {
      std::lock_guard lock(state->mutex);
      state->answers.push_back(std::move(answer));
    });
  }

  std::vector<velmoranth_desktop_lib::commands::ReplyAnswer> answers() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers;
  }
  // The one answer; nothing when there was none or more than one.
  std::optional<velmoranth_desktop_lib::commands::ReplyAnswer> only() const {
    auto all = answers();
    if (all.size() != 1) return std::nullopt;
    return all.front();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<velmoranth_desktop_lib::commands::ReplyAnswer> answers;
  };
  // Held by shared_ptr because the reply's callback copies the pointer: an answer that arrives
  // after the recorder is gone still finds a live mutex and list.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline velmoranth_desktop_lib::commands::ReplyAnswer success(std::string json) {
  return {true, std::move(json)};
}
inline velmoranth_desktop_lib::commands::ReplyAnswer failure(std::string text) {
  return {false, std::move(text)};
}

}  // namespace velmoranth_test
