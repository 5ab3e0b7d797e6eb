#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/fake/fake_window_system.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/capture/entry_to_clipboard.hpp"
#include "protocol/rich_text.hpp"
#include "platform/x11/window_system.hpp"
#include "platform/x11/x11_clipboard.hpp"
#include "support/engine_harness.hpp"
#include "support/watcher_driver.hpp"
#include "support/window_session.hpp"
#include "support/x11_clipboard_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
namespace x11 = velmoranth_desktop_lib::platform::x11;
using velmoranth_test::bytes_of;

std::string hash_of(const std::string& text) {
  return vm::clipboard::clip_content_hash(vm::clipboard::TextClip{text});
}

// Looks until `done` holds: the X11 clipboard counts another program's copy when the server reports it,
// which may come after a look has found the watcher done with every change before it.
bool look_until(velmoranth_test::WatcherDriver& driver, const std::function<bool()>& done) {
  const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
  while (!done()) {
    if (velmoranth_test::TestClock::now() >= deadline) return false;
    driver.look();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A watcher over the X11 clipboard of a private display, under the harness's manual clock, which moves only
// when the test moves it.
struct WatchedDisplay {
  velmoranth_test::XSession session;
  velmoranth_test::EngineHarness harness;
  velmoranth_test::WatcherDriver driver{harness, std::make_shared<vm::apps::fake::FakeWindowSystem>(),
                                        [&](vm::engine::EngineConfig& config) {
                                          auto clipboard = x11::X11Clipboard::connect(
                                              session.display(), velmoranth_test::patient_limits());
                                          if (!clipboard) throw std::runtime_error(clipboard.error().full());
                                          config.clipboard = std::move(*clipboard);
                                        }};
};

// XFixes tells of the copy: the watcher takes it with no poll interval ever passing on its clock.
TEST(ClipboardWatcherOnX11, AnotherProgramsCopyIsTakenWithoutWaitingForAPoll) {
  WatchedDisplay watched;
  watched.driver.start();
  const auto start = watched.harness.clock.now();
  watched.session.copy_with_xclip("UTF8_STRING", bytes_of("copied elsewhere"));
  const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
  while (watched.driver.history_texts().empty() && velmoranth_test::TestClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(watched.driver.history_texts(), std::vector<std::string>{"copied elsewhere"});
  EXPECT_EQ(watched.harness.clock.now(), start);
}

// The watcher waits for a change with no end of its own: stopping must end that wait, or the thread would
// outlive the clipboard it waits on.
TEST(ClipboardWatcherOnX11, StoppingDuringTheWaitForAChangeEndsTheLoopAtOnce) {
  WatchedDisplay watched;
  watched.driver.start();
  watched.driver.watcher().stop_watching();
  EXPECT_TRUE(watched.driver.loop_ended_within(velmoranth_test::hang_limit));
}

TEST(ClipboardWatcherOnX11, CopyEntersTheHistoryButNotWhileAnExcludedProgramIsInFront) {
  velmoranth_test::WindowSession session;
  const auto excluded_window = session.start_windows({"wm_name=Excluded"}).front();
  const auto other_window = session.start_xmessage();
  x11::WindowSystemLimits window_limits;
  window_limits.reply = std::chrono::seconds(10);
  auto windows = x11::X11WindowSystem::connect(session.display(), window_limits);
  ASSERT_TRUE(windows) << windows.error().full();
  auto clipboard = x11::X11Clipboard::connect(session.display(), velmoranth_test::patient_limits());
  ASSERT_TRUE(clipboard) << clipboard.error().full();

  velmoranth_test::EngineHarness harness;
  velmoranth_test::WatcherDriver driver(
      harness, *windows, [&](vm::engine::EngineConfig& config) { config.clipboard = *clipboard; });
  driver.engine().with_state([](vm::engine::EngineState& state) {
    state.config.settings.excludedApps = {{"test_windows", "test_windows"}};
  });
  driver.start();
  const auto last_hash = [&] {
    return driver.engine().with_echo([](const vm::engine::EchoState& echo) { return echo.lastHash; });
  };

  ASSERT_TRUE((*windows)->activate(excluded_window, 0));
  session.x().copy_with_xclip("UTF8_STRING", bytes_of("kept here"));
  ASSERT_TRUE(look_until(driver, [&] { return last_hash() == hash_of("kept here"); }));
  EXPECT_TRUE(driver.history_texts().empty());

  ASSERT_TRUE((*windows)->activate(other_window, 0));
  session.x().copy_with_xclip("UTF8_STRING", bytes_of("shared"));
  ASSERT_TRUE(look_until(driver, [&] { return !driver.history_texts().empty(); }));
  EXPECT_EQ(driver.history_texts(), std::vector<std::string>{"shared"});
}

TEST(ClipboardWatcherOnX11, APlainCopyOfFormattedTextLeavesOnlyTheTextAndNoNewEntry) {
  velmoranth_test::WindowSession session;
  auto windows = x11::X11WindowSystem::connect(session.display());
  ASSERT_TRUE(windows) << windows.error().full();
  auto clipboard = x11::X11Clipboard::connect(session.display(), velmoranth_test::patient_limits());
  ASSERT_TRUE(clipboard) << clipboard.error().full();
  velmoranth_test::EngineHarness harness;
  velmoranth_test::WatcherDriver driver(
      harness, *windows, [&](vm::engine::EngineConfig& config) { config.clipboard = *clipboard; });
  const auto media_dir = driver.engine()->mediaDir;
  std::filesystem::create_directories(media_dir);
  vm::store::HistoryEntry entry;
  entry.id = "0b0e8c5e-7d0a-4bd4-9a3c-2f0d8f1e6a99";
  entry.kind = vm::store::ClipKind::Text;
  entry.text = "plain words";
  entry.rich = vm::protocol::save_rich_text(media_dir, entry.id, {.text = "", .html = "<b>plain</b> words", .rtf = {}})
                   .value();
  driver.engine().with_state([&](vm::engine::EngineState& state) { state.history = {entry}; });
  driver.start();
  const auto targets = [&] {
    const auto listed = session.x().paste_with_xclip("TARGETS");
    return listed ? std::string(listed->begin(), listed->end()) : std::string();
  };

  // The full copy offers the formatting; the plain one after it does not.
  ASSERT_TRUE(harness.runtime.block_on(vm::engine::copy_entry_to_clipboard(driver.engine(), entry.id)));
  EXPECT_NE(targets().find("text/html"), std::string::npos);
  ASSERT_TRUE(harness.runtime.block_on(vm::engine::copy_entry_as_plain_text(driver.engine(), entry.id)));
  EXPECT_EQ(targets().find("text/html"), std::string::npos) << targets();
  const auto text = session.x().paste_with_xclip("UTF8_STRING");
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "plain words");

  // The watcher takes the write for the program's own: no entry is added, and none is moved or re-timed.
  entry.ts = 5;
  driver.engine().with_state([&](vm::engine::EngineState& state) { state.history.front().ts = entry.ts; });
  driver.look();
  driver.look();
  EXPECT_EQ(driver.history_texts(), std::vector<std::string>{"plain words"});
  EXPECT_EQ(driver.engine().with_state([](const vm::engine::EngineState& state) { return state.history.front().ts; }),
            entry.ts);
}

}  // namespace
