/*
 * Registers two asynchronous commands that let a test look at the network and the download folder
 * from the bridge's side. Each takes what it needs from the input, hands the blocking work to the
 * engine's runtime through spawn_blocking and awaits the result. In send_raw a bad argument ends
 * the command with an error before any connection is opened.
 */
#include "bridge/scenario_commands.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "bridge/raw_exchange.hpp"
#include "bridge/received_files.hpp"
#include "engine/devices/connect_address.hpp"
#include "engine/engine.hpp"

namespace velmoranth_e2e {

namespace commands = velmoranth_desktop_lib::commands;
using commands::CommandInput;
using commands::CommandResult;

namespace {

// Long enough for any single reply of the engine under the shortened limits.
constexpr std::chrono::seconds raw_reply_limit{10};

asio::awaitable<CommandResult> send_raw(const CommandInput& input) {
  auto address = input.args.text("address");
  if (!address) co_return std::move(address).error();
  auto hex = input.args.text("hex");
  if (!hex) co_return std::move(hex).error();
  auto bytes = bytes_of_hex(*hex);
  if (!bytes) co_return std::move(bytes).error();
  auto parsed = velmoranth_core::engine::parse_typed_address(*address);
  if (!parsed) co_return std::move(parsed).error();
  const auto* endpoint = std::get_if<asio::ip::tcp::endpoint>(&*parsed);
  if (endpoint == nullptr)
    co_return commands::command_failure("bridge.send_raw takes an IP address and port");
  // The closure holds its own endpoint and bytes, so it does not depend on the coroutine's locals.
  // exchange_raw can hold its thread for the whole ten seconds of the reply limit, which is why it
  // is not called directly here.
  auto exchange = [to = *endpoint, sent = std::move(bytes).value()] {
    return exchange_raw(to, sent, raw_reply_limit);
  };
  auto replies = co_await (*input.engine)->runtime.spawn_blocking(std::move(exchange));
  if (!replies) co_return std::move(replies).error();
  co_return raw_replies_json(*replies);
}

asio::awaitable<CommandResult> files(const CommandInput& input) {
  auto list = [folder = (*input.engine)->downloadDir] { return received_files_json(folder); };
  co_return co_await (*input.engine)->runtime.spawn_blocking(std::move(list));
}

}  // namespace

void add_scenario_commands(commands::CommandTable& table) {
  commands::add_async_command(table, "bridge.send_raw", true, send_raw);
  commands::add_async_command(table, "bridge.files", true, files);
}

}  // namespace velmoranth_e2e
