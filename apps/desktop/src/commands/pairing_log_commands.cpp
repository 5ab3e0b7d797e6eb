#include "commands/pairing_log_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/net/outgoing_pair.hpp"
#include "logbuf/log_sink.hpp"
#include "runtime/oneshot.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;

namespace {

// The most lines the log ring holds.
constexpr std::uint64_t max_log_lines = 2000;

// The page follows the attempt through the snapshots; the reply only ends the call.
asio::awaitable<CommandResult> pair(const CommandInput& input) {
  auto device_id = input.args.text("deviceId");
  if (!device_id) co_return std::move(device_id).error();
  auto attempt = engine::net::pair_with_device(*input.engine, std::move(device_id).value());
  auto paired = co_await std::move(attempt);
  if (!paired) co_return std::move(paired).error();
  co_return null_result();
}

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
  engine::net::cancel_pairing(*input.engine);
  return null_result();
}

CommandResult recent_logs(const CommandInput& input) {
  VM_TRY(const std::uint64_t lines, input.args.unsigned_integer("lines"));
  velmoranth_core::util::json::Writer out;
  out.string_list(
      velmoranth_core::logbuf::recent_lines(static_cast<std::size_t>(std::min(lines, max_log_lines))));
  return out.take();
}

// The page asks to hide when its window loses the focus, which a hide by the shortcut causes too; that ask
// can arrive after the shortcut has opened the window again. It names the showing it was sent for, and one
// sent for an earlier showing is answered without hiding the current one. Without a number it always hides.
// A window manager can also take the focus from a window it has just shown and hand it back within one
// burst of events; the page hears the loss a moment later, so an ask sent for a loss finds out here whether
// that loss still holds.
CommandResult quick_hide(const CommandInput& input) {
  VM_TRY(const std::optional<std::uint64_t> showing, input.args.optional_unsigned_integer("showing"));
  VM_TRY(const bool focus_lost, input.args.optional_boolean("focusLost"));
  const std::uint64_t current = input.context.quick.showing.with([](const std::uint64_t& count) { return count; });
  if (showing && *showing != current) return null_result();
  if (focus_lost && input.context.quick_window_focused()) return null_result();
  input.context.hide_quick_window();
  return null_result();
}

}  // namespace

void add_pairing_log_commands(CommandTable& table) {
  add_async_command(table, "pair", true, pair);
  add_sync_command(table, "respond_pair", true, respond_pair);
  add_sync_command(table, "cancel_pair", true, cancel_pair);
  add_sync_command(table, "recent_logs", false, recent_logs);
  add_sync_command(table, "quick_hide", false, quick_hide);
}

}  // namespace velmoranth_desktop_lib::commands
