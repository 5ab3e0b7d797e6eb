#include "commands/command_call.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

namespace velmoranth_desktop_lib::commands {

struct Reply::State {
  std::string command;
  std::function<void(ReplyAnswer)> deliver;
  std::atomic<bool> answered{false};

  // Runs when the last copy of the reply goes: a call nobody answered still ends for the page.
  ~State() {
    if (answered.exchange(true)) return;
    deliver(ReplyAnswer{false, fmt::format("command {} ended without a reply", command)});
  }
};

Reply::Reply(std::string command, std::function<void(ReplyAnswer)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

bool Reply::answered() const { return state_->answered.load(); }

void Reply::answer(ReplyAnswer answer) const {
  if (state_->answered.exchange(true)) return;
  state_->deliver(std::move(answer));
}

}  // namespace velmoranth_desktop_lib::commands
