#include "commands/pairing_log_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "logbuf/log_sink.hpp"
#include "runtime/oneshot.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;

namespace {

// The most lines the log ring holds.
constexpr std::uint64_t max_log_lines = 2000;

// The first request with the id gets the answer, once: the sender is taken out, the request stays listed.
CommandResult respond_pair(const CommandInput& input) {
  VM_TRY(const std::string request_id, input.args.text("requestId"));
  VM_TRY(const bool accept, input.args.boolean("accept"));
  std::optional<velmoranth_core::runtime::OneShotSender<bool>> answer =
      input.engine->with_state([&](engine::EngineState& state) {
        std::optional<velmoranth_core::runtime::OneShotSender<bool>> taken;
        const auto found =
            std::ranges::find(state.incoming, request_id, &engine::PendingPairRequest::requestId);
        if (found != state.incoming.end()) std::swap(taken, found->answer);
        return taken;
      });
  // Sent after the unlock: the waiting connection task then runs without meeting the engine lock held.
  if (answer) static_cast<void>(std::move(*answer).send(accept));
  return null_result();
}

CommandResult cancel_pair(const CommandInput& input) {
  std::optional<engine::OutgoingPair> outgoing = input.engine->with_state(
      [](engine::EngineState& state) { return std::exchange(state.outgoing, std::nullopt); });
  if (outgoing && outgoing->cancel)
    static_cast<void>(std::move(*outgoing->cancel).send(engine::PairCancel{}));
  (*input.engine)->snapshotNotify.fire();
  return null_result();
}

CommandResult recent_logs(const CommandInput& input) {
  VM_TRY(const std::uint64_t lines, input.args.unsigned_integer("lines"));
  velmoranth_core::util::json::Writer out;
  out.string_list(
      velmoranth_core::logbuf::recent_lines(static_cast<std::size_t>(std::min(lines, max_log_lines))));
  return out.take();
}

CommandResult quick_hide(const CommandInput& input) {
  input.context.hide_quick_window();
  return null_result();
}

}  // namespace

void add_pairing_log_commands(CommandTable& table) {
  add_sync_command(table, "respond_pair", true, respond_pair);
  add_sync_command(table, "cancel_pair", true, cancel_pair);
  add_sync_command(table, "recent_logs", false, recent_logs);
  add_sync_command(table, "quick_hide", false, quick_hide);
}

}  // namespace velmoranth_desktop_lib::commands
