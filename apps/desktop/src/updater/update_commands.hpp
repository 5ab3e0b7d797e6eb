#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "updater/updater_settings.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::updater {

// Sends an event with its JSON payload to every window; must be callable from any thread. Its failures are
// its own to drop.
using EmitEvent = std::function<void(std::string_view name, std::string_view payload_json)>;

inline constexpr std::string_view log_target = "velmoranth_desktop_lib";

// The command bodies. On success the reply as JSON text; on failure an error whose outer text is the
// rejection the page shows.

// "null" when no update is offered, else the UpdateInfo JSON. Logs nothing and sends no event.
velmoranth_core::util::Result<std::string> check_update_blocking(const UpdaterSettings& settings);

// Checks, logs "업데이트 설치: {running} → {offered}", downloads with an "update-progress" event per piece
// while the total is known, verifies, saves and opens the package, flushes the history and ends the process
// with exit code 0 through the settings' hooks. "이미 최신 버전입니다" when no update is offered. Returns
// (with "null") only when the exit hook returns, as in tests.
velmoranth_core::util::Result<std::string> install_update_blocking(const UpdaterSettings& settings,
                                                                   const EmitEvent& emit);

// The same as tasks: the blocking work runs on the runtime's blocking pool.
asio::awaitable<velmoranth_core::util::Result<std::string>> check_update(
    velmoranth_core::runtime::Runtime& runtime, UpdaterSettings settings);
asio::awaitable<velmoranth_core::util::Result<std::string>> install_update(
    velmoranth_core::runtime::Runtime& runtime, UpdaterSettings settings, EmitEvent emit);

// The background check: 20 s after it starts, then 86,400 s after each cycle has ended, asks for an update
// and sends "update-available" with the UpdateInfo JSON (logging "새 버전 {}") whenever one is offered; a
// failed check is logged at debug and the cycle ends. Without any update address the task ends at the first
// check, having sent and logged nothing.
asio::awaitable<void> update_check_loop(velmoranth_core::runtime::Runtime& runtime,
                                        velmoranth_core::runtime::Clock& clock, UpdaterSettings settings,
                                        EmitEvent emit);

}  // namespace velmoranth_desktop_lib::updater
