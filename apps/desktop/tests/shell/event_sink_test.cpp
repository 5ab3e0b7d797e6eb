/*
 * Drives a DesktopEventSink against a recording bus, fake windows and a pretend main thread, and
 * checks what reaches each of them. A snapshot goes to the bus as JSON and also sets the tray's
 * pause mark through a job posted to the main thread; a notice goes to the bus and may move the
 * main window. The fixture runs a posted job at once while loop_running is true and otherwise
 * parks it in never_run, so one thread can play both a live and a stopped event loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "events/notice_json.hpp"
#include "shell/event_sink.hpp"
#include "support/fake_window_service.hpp"
#include "support/recording_event_bus.hpp"
#include "util/json.hpp"

namespace {

namespace engine = velmoranth_core::engine;
using namespace std::chrono_literals;
using velmoranth_desktop_lib::DesktopEventSink;
using velmoranth_desktop_lib::PauseMenuItem;
using velmoranth_desktop_lib::PauseMenuSlot;
using velmoranth_test::FakeWindowService;
using velmoranth_test::RecordingEventBus;
using Calls = std::vector<std::string>;

class EventSink : public ::testing::Test {
 protected:
  // The tray's pause item now exists; its marks are recorded.
  void build_tray() {
    // The slot is shared with the sink and starts out empty; filling it here, after the sink was
    // made, is how a test decides when the tray appears.
    pause_item->with([&](std::optional<PauseMenuItem>& slot) {
      slot = PauseMenuItem{[this](bool checked) { marks.push_back(checked); }};
    });
  }

  engine::Snapshot snapshot(bool paused) {
    engine::Snapshot made;
    made.paused = paused;
    // Quotes, a backslash, a line break and Korean text in one name: a payload that skipped JSON
    // escaping would not parse.
    made.me.name = "\"서재\" \\ PC\n";
    made.history = std::vector<velmoranth_core::store::HistoryEntry>{};
    return made;
  }

  RecordingEventBus events;
  FakeWindowService windows;
  std::shared_ptr<PauseMenuSlot> pause_item = std::make_shared<PauseMenuSlot>();
  std::vector<bool> marks;
  // The main thread's event loop: runs what it is handed at once, unless it has stopped.
  bool loop_running = true;
  // Keeps parked jobs alive after emit_snapshot has returned, so that a test can still run one
  // late.
  std::vector<std::function<void()>> never_run;
  // Must stay below the members it is built from: members are constructed in this order and
  // destroyed in reverse.
  DesktopEventSink sink{events, windows, pause_item,
                        [this](std::function<void()> job) {
                          if (loop_running) {
                            job();
                          } else {
                            never_run.push_back(std::move(job));
                          }
                        },
                        50ms};
};

TEST_F(EventSink, ASnapshotGoesOutAsTheSerializerWritesItAndSetsTheMarkOnlyOnceTheTrayExists) {
  sink.emit_snapshot(snapshot(true));
  EXPECT_TRUE(marks.empty());

  build_tray();
  sink.emit_snapshot(snapshot(true));
  sink.emit_snapshot(snapshot(true));
  sink.emit_snapshot(snapshot(false));
  // Four snapshots, three marks: the one sent before build_tray() is not replayed later, while the
  // repeated true is passed on again rather than filtered out.
  EXPECT_EQ(marks, (std::vector<bool>{true, true, false}));

  const auto payloads = events.payloads("snapshot");
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_EQ(payloads[0], engine::serialize_snapshot(snapshot(true)));
  EXPECT_EQ(payloads[3], engine::serialize_snapshot(snapshot(false)));
  EXPECT_TRUE(velmoranth_core::util::json::parse(payloads[0]));
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(EventSink, AStoppedEventLoopReleasesTheSnapshotWorkerAndTheMarkIsDropped) {
  build_tray();
  loop_running = false;
  const auto started = std::chrono::steady_clock::now();
  sink.emit_snapshot(snapshot(true));
  // The job is parked, so the call has to return without it. The bound is far above the sink's
  // 50ms so that a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_EQ(never_run.size(), 1u);
  // Should the loop get to the job after all, it finds it given up.
  never_run.front()();
  EXPECT_TRUE(marks.empty());
  // Only the mark is lost; the snapshot still reached the bus.
  EXPECT_EQ(events.payloads("snapshot").size(), 1u);
}

TEST_F(EventSink, OnlyAPairingRequestBringsTheMainWindowForward) {
  windows.windows["main"].minimized = true;
  const engine::Notice received{engine::Notice::Received{.kind = velmoranth_core::store::ClipKind::Image,
                                                         .from = "노트북",
                                                         .label = "이미지"}};
  const engine::Notice request{engine::Notice::PairRequest{.device_name = "지훈의 iPad", .code = "007311"}};

  sink.emit_notice(received);
  // Checked between the two notices, so the window calls below can only come from the pairing
  // request.
  EXPECT_TRUE(windows.calls.empty());
  sink.emit_notice(request);
  EXPECT_EQ(windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(windows.windows["main"].visible);
  // Both notices reach the bus, in order, whether or not they move the window.
  EXPECT_EQ(events.payloads("notice"),
            (std::vector<std::string>{velmoranth_desktop_lib::notice_json(received),
                                      velmoranth_desktop_lib::notice_json(request)}));
}

}  // namespace
