// The headless command bridge: one engine started from flags, its command table served over standard input
// and output as JSON lines, for the end-to-end tests. It is built with the tests and never installed.
//
//   in:  {"id":…,"cmd":"…","args":{…}}             one per line
//   out: {"id":…,"ok":value} | {"id":…,"err":"text"}  one per request, in completion order
//        {"event":"snapshot"|"notice","payload":…}   as the engine emits them
//
// End of input ends the program with code 0 once every request has been answered.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge/bridge_commands.hpp"
#include "bridge/bridge_engine.hpp"
#include "bridge/bridge_lines.hpp"
#include "bridge/bridge_options.hpp"
#include "bridge/bridge_output.hpp"
#include "commands/command_context.hpp"
#include "platform/heap_limits.hpp"
#include "platform/fake/fake_hot_key_service.hpp"
#include "platform/fake/fake_opener.hpp"
#include "quick/quick_state.hpp"

namespace {

namespace commands = velmoranth_desktop_lib::commands;
using velmoranth_e2e::BridgeRequest;
using velmoranth_e2e::RequestError;

// The requests not answered yet; end of input waits for none to be left.
class PendingAnswers {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    --count_;
    if (count_ == 0) drained_.notify_all();
  }
  void wait_for_none() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable drained_;
  std::size_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  velmoranth_core::platform::bound_heap_retention();
  auto options = velmoranth_e2e::parse_bridge_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "bridge: %s\n", options.error().full().c_str());
    return 2;
  }
  auto output = std::make_shared<velmoranth_e2e::LineOutput>();
  velmoranth_core::runtime::Runtime runtime;
  auto started = velmoranth_e2e::start_bridge_engine(runtime, *options, output);
  if (!started) {
    std::fprintf(stderr, "bridge: engine start: %s\n", started.error().full().c_str());
    return 1;
  }
  const std::unique_ptr<velmoranth_e2e::BridgeEngine> bridge = std::move(started).value();

  // Opening files and hot keys stay in memory: a test run must not start programs or take the keyboard.
  velmoranth_desktop_lib::quick::QuickState quick;
  commands::CommandContext context{
      .runtime = runtime,
      .engine = {},
      .windows = bridge->windows,
      .hot_keys = std::make_shared<velmoranth_desktop_lib::platform::FakeHotKeyService>(),
      .opener = std::make_shared<velmoranth_desktop_lib::platform::FakeOpener>(),
      .quick = quick,
      .hide_quick_window = [] {}};
  context.engine.with([&](auto& slot) { slot = bridge->engine; });
  const commands::CommandTable table = velmoranth_e2e::bridge_command_table();

  PendingAnswers pending;
  velmoranth_e2e::LineReader reader(STDIN_FILENO);
  while (auto line = reader.next()) {
    auto request = velmoranth_e2e::decode_request(*line);
    if (auto* bad = std::get_if<RequestError>(&request)) {
      output->write_answer(bad->id_json, false, bad->message);
      continue;
    }
    auto& good = std::get<BridgeRequest>(request);
    pending.add();
    commands::Reply reply(good.command, [output, &pending, id = good.id_json](commands::ReplyAnswer answer) {
      output->write_answer(id, answer.success, answer.body);
      pending.done();
    });
    invoke(table, context,
           commands::CommandCall{.window = "main",
                                 .name = std::move(good.command),
                                 .args = std::move(good.args_json),
                                 .reply = std::move(reply)});
  }
  pending.wait_for_none();
  std::fflush(stdout);
  // The engine's threads run for the life of the process and are never torn down, as in the program.
  std::_Exit(0);
}
