/*
 * Answers two page commands about other devices. Each handler reads its one argument and answers
 * with that argument's error before the engine is asked for anything; otherwise it awaits the
 * engine's operation and turns the outcome into JSON text. Both rows pass true because both
 * handlers dereference `input.engine`.
 */
#include "commands/peer_commands.hpp"

#include <utility>

#include "engine/devices/connect_address.hpp"
#include "engine/engine.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "engine/devices/unpair.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;

namespace {

// The coroutine keeps only a reference to `input`, so the caller must keep that object alive until
// the answer is there.
asio::awaitable<CommandResult> connect_address(const CommandInput& input) {
  auto address = input.args.text("address");
  if (!address) co_return std::move(address).error();
  auto identity =
      co_await engine::connect_address(*input.engine, input.context.resolver, std::move(address).value());
  if (!identity) co_return std::move(identity).error();
  velmoranth_core::util::json::Writer out;
  engine::json_device_identity(out, *identity);
  co_return out.take();
}

asio::awaitable<CommandResult> unpair(const CommandInput& input) {
  auto id = input.args.text("deviceId");
  if (!id) co_return std::move(id).error();
  co_await engine::unpair_device(*input.engine, std::move(id).value());
  co_return null_result();
}

}  // namespace

void add_peer_commands(CommandTable& table) {
  add_async_command(table, "connect_address", true, connect_address);
  add_async_command(table, "unpair", true, unpair);
}

}  // namespace velmoranth_desktop_lib::commands
