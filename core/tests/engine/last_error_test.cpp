/*
 * Runs set_device_last_error on an engine with one paired device and checks three effects
 * together: the stored error, whether the device still has a last-seen time, and whether the
 * snapshot wakeup fired. Each table case builds a new fixture, so no row or wakeup carries over to
 * the next. A device without a row must gain neither a row nor a wakeup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/devices/last_error.hpp"
#include "send_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;

TEST(SetDeviceLastError, ChangesTheRowOnlyWhenTheErrorOrTheOnlineStateMoves) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool seen;
    std::optional<std::string> message;
    bool mark_offline;
    std::optional<std::string> error_after;
    bool seen_after;
    bool woke;
  };
  // A wakeup is due when either value moves. The same error with mark_offline wakes for an online
  // device, which loses its last-seen time, but not for one already offline, where nothing is left
  // to change.
  const Case cases[] = {
      {"no error again", std::nullopt, true, std::nullopt, false, std::nullopt, true, false},
      {"the same error again", "연결 시간 초과", true, "연결 시간 초과", false, "연결 시간 초과", true,
       false},
      {"the same error takes an online device offline", "연결 시간 초과", true, "연결 시간 초과", true,
       "연결 시간 초과", false, true},
      {"the same error on an offline device", "연결 시간 초과", false, "연결 시간 초과", true,
       "연결 시간 초과", false, false},
      {"a new error keeps the device online", std::nullopt, true, "잘못된 응답", false, "잘못된 응답", true,
       true},
      {"a new error takes the device offline", "잘못된 응답", true, "연결 시간 초과", true, "연결 시간 초과",
       false, true},
      {"success clears the error", "잘못된 응답", true, std::nullopt, false, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    // Written straight into the state, so the setup raises no wakeup that the check below would
    // take for the call's own.
    f.engine->with_state(
        [&](vm::engine::EngineState& state) { state.devices.at("p1").lastError = c.stored; });
    if (c.seen) f.seen("p1", 2s);

    vm::engine::set_device_last_error(*f.engine, "p1", c.message, c.mark_offline);

    const auto row = f.row("p1");
    EXPECT_EQ(row.lastError, c.error_after);
    EXPECT_EQ(row.lastSeen.has_value(), c.seen_after);
    EXPECT_EQ(f.harness.take_wakeup((*f.engine)->snapshotNotify), c.woke);
  }
}

TEST(SetDeviceLastError, LeavesADeviceWithoutARowAlone) {
  SendFixture f({reachable_peer("p1")});

  vm::engine::set_device_last_error(*f.engine, "stranger", "연결 시간 초과", true);

  EXPECT_FALSE(f.engine->with_state(
      [](const vm::engine::EngineState& state) { return state.devices.contains("stranger"); }));
  EXPECT_FALSE(f.harness.take_wakeup((*f.engine)->snapshotNotify));
}

}  // namespace
