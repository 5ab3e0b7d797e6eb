/*
 * Puts the update check and the installation behind two commands and a daily background task. The
 * blocking functions do the work and turn each UpdateError into the text for the user; the
 * coroutines only move that work to the runtime's blocking pool and await it. Each run builds its
 * own Updater from the settings, so no check result is carried from one call to the next. Progress
 * and offers reach the windows through the emit callback, which runs on the thread doing the work.
 */
#include "updater/update_commands.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

#include "updater/update_check.hpp"
#include "updater/update_install.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;

constexpr auto first_check_delay = std::chrono::seconds(20);
constexpr auto check_interval = std::chrono::seconds(86'400);

Error rejection(std::string text) { return Error(ErrorKind::Other, std::move(text)); }
Error rejection(const UpdateError& error) { return rejection(update_error_message(error)); }

// One cycle's outcome: whether the loop goes on.
enum class Cycle { Continue, Stop };

Cycle check_cycle(const UpdaterSettings& settings, const EmitEvent& emit) {
  // Without an update address no later cycle can do anything: the task ends, silently.
  auto updater = build_updater(settings);
  // Only a missing address stops the loop. Any other failure leaves it running until the next
  // interval.
  if (!updater.ok())
    return updater.error().kind == UpdateErrorKind::NoEndpoint ? Cycle::Stop : Cycle::Continue;
  auto checked = check_for_update(updater.value());
  if (!checked.ok()) {
    VM_LOG_DEBUG(log_target, "update check: {}", checked.error().description);
    return Cycle::Continue;
  }
  if (const auto& update = checked.value()) {
    VM_LOG_INFO(log_target, "새 버전 {}", update->version);
    emit("update-available", update_info_json(update_info(*update)));
  }
  return Cycle::Continue;
}

}  // namespace

Result<std::string> check_update_blocking(const UpdaterSettings& settings) {
  auto updater = build_updater(settings);
  if (!updater.ok()) return rejection(updater.error());
  auto checked = check_for_update(updater.value());
  if (!checked.ok()) return rejection(checked.error());
  if (!checked.value()) return std::string("null");
  return update_info_json(update_info(*checked.value()));
}

// Runs its own check instead of relying on an earlier one, so the package is the one offered at
// this moment. A failure at any step returns before the flush and the exit, and the application
// keeps running.
Result<std::string> install_update_blocking(const UpdaterSettings& settings, const EmitEvent& emit) {
  auto updater = build_updater(settings);
  if (!updater.ok()) return rejection(updater.error());
  auto checked = check_for_update(updater.value());
  if (!checked.ok()) return rejection(checked.error());
  if (!checked.value()) return rejection("이미 최신 버전입니다");
  const AvailableUpdate& update = *checked.value();
  VM_LOG_INFO(log_target, "업데이트 설치: {} → {}", update.current, update.version);

  std::uint64_t downloaded = 0;
  // The handler gets the length of each piece, while the event carries the running sum: pieces of
  // 400 and 600 out of 1,000 report 400, then 1,000. Pieces are counted even while the total is
  // unknown, so a later event would still show the right sum.
  const ProgressHandler progress = [&](std::uint64_t chunk_length, std::optional<std::uint64_t> total) {
    downloaded += chunk_length;
    if (total) emit("update-progress", progress_payload(downloaded, *total));
  };
  if (auto installed = download_and_install(updater.value(), update, progress); !installed.ok()) {
    return rejection(installed.error());
  }
  // The installer takes over from here; what the history holds in memory must reach the disk first.
  if (settings.flush_history) settings.flush_history();
  if (settings.exit_process) settings.exit_process(0);
  return std::string("null");
}

asio::awaitable<Result<std::string>> check_update(velmoranth_core::runtime::Runtime& runtime,
                                                  UpdaterSettings settings) {
  // The job owns the settings, as it runs on another thread; taking them by value also keeps them
  // valid while the coroutine is suspended.
  auto job = [settings = std::move(settings)] { return check_update_blocking(settings); };
  co_return co_await runtime.spawn_blocking(std::move(job));
}

asio::awaitable<Result<std::string>> install_update(velmoranth_core::runtime::Runtime& runtime,
                                                    UpdaterSettings settings, EmitEvent emit) {
  auto job = [settings = std::move(settings), emit = std::move(emit)] {
    return install_update_blocking(settings, emit);
  };
  co_return co_await runtime.spawn_blocking(std::move(job));
}

asio::awaitable<void> update_check_loop(velmoranth_core::runtime::Runtime& runtime,
                                        velmoranth_core::runtime::Clock& clock, UpdaterSettings settings,
                                        EmitEvent emit) {
  co_await clock.sleep_for(first_check_delay);
  for (;;) {
    // References are enough here, and the next cycle needs both objects again: they live in the
    // coroutine's frame, and the loop awaits the job before doing anything else.
    auto job = [&settings, &emit] { return check_cycle(settings, emit); };
    const Result<Cycle> cycle = co_await runtime.spawn_blocking(std::move(job));
    // A cycle that threw ends like a failed check: the next one comes a day later.
    if (cycle.ok() && cycle.value() == Cycle::Stop) co_return;
    // The wait starts when the cycle has ended, so cycles never overlap. One that takes 30 s puts
    // the next start 86,430 s after its own.
    co_await clock.sleep_for(check_interval);
  }
}

}  // namespace velmoranth_desktop_lib::updater
