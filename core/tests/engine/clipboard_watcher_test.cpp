/*
 * Drives the polling clipboard watcher over a fake clipboard, fake windows and a clock the tests
 * move by hand, then compares the history and the log with what was expected. WatchedEngine joins
 * the harness and the driver: a script prepares the state, calls start, and then alternates copies
 * with looks, because a copy is noticed only when a look runs. The later tests cover failed
 * storage, the poll interval, stopping in the middle of a read, and allocations. Two of them hold
 * the watcher's thread at a chosen point with semaphores, so that the test and not the scheduler
 * decides the order of events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/fake/fake_window_system.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/capture/echo.hpp"
#include "media/fingerprint.hpp"
#include "support/allocation_counter.hpp"
#include "support/engine_harness.hpp"
#include "support/file_bytes.hpp"
#include "support/forwarding_clipboard.hpp"
#include "support/hang_limit.hpp"
#include "support/log_capture.hpp"
#include "support/watcher_driver.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::AllocationCounter;
using velmoranth_test::EngineHarness;
using velmoranth_test::LogCapture;
using velmoranth_test::WatcherDriver;
using vm::apps::fake::FakeWindowSystem;
using vm::clipboard::CapturedClip;
using vm::clipboard::FilesClip;
using vm::clipboard::ImageClip;
using vm::clipboard::TextClip;
using vm::engine::EchoState;
using vm::engine::EngineState;

// Log messages are compared for this target only.
constexpr std::string_view engine_target = "velmoranth_core::engine";

// The tests compare this with lastHash and put it into the echo ring, so it has to be the same
// hash the watcher computes.
std::string hash_of(const CapturedClip& clip) { return vm::clipboard::clip_content_hash(clip); }
std::string hash_of(const std::string& text) { return hash_of(TextClip{text}); }

// All bytes get the shade, then each fourth one, the alpha, becomes 255. Equal shades give equal
// pixels, so two calls with the same shade make the same content for the watcher.
vm::media::RgbaImage small_picture(std::uint8_t shade = 40) {
  vm::media::RgbaImage image{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, shade)};
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// One engine with the watcher over the fake clipboard and fake windows.
struct WatchedEngine {
  EngineHarness harness;
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  // Built from the two members above and, being declared last, destroyed before them.
  std::optional<WatcherDriver> driver;

  WatchedEngine() { driver.emplace(harness, windows); }

  const vm::engine::Engine& engine() const { return driver->engine(); }
  // `meanwhile` is the place for a copy made after the engine started but before the watcher's
  // thread first ran.
  void start(const std::function<void()>& meanwhile = {}) { driver->start(meanwhile); }
  void look() { driver->look(); }
  void copy(const std::string& text, bool marked_private = false) {
    harness.clipboard->copy(TextClip{text}, marked_private);
  }
  void set_paused(bool paused) {
    engine().with_state([&](EngineState& state) { state.paused = paused; });
  }
  // The key of the content last accounted for. It is set for content that was seen but not taken
  // as well, for instance during a pause.
  std::optional<std::string> last_hash() const {
    return engine().with_echo([](const EchoState& echo) { return echo.lastHash; });
  }
  // As if content of echo key `key` had come from a peer `age` before the next look.
  void received_before_next_look(vm::engine::EchoKey key, vm::runtime::Clock::Duration age) {
    // Counted back from the next look and not from now, so that `age` is exactly what that look
    // measures; the cases at 89.9 s and 90 s depend on it.
    const auto at = driver->next_look_at() - age;
    engine().with_echo([&](EchoState& echo) { vm::engine::echo_ring_push(echo.recent, std::move(key), at); });
  }
  std::size_t echo_ring_size() const {
    return engine().with_echo([](const EchoState& echo) { return echo.recent.size(); });
  }
};

TEST(ClipboardWatcher, TakesOnlyNewCopiesOfOtherPrograms) {
  struct Case {
    const char* name;
    // Gets an engine that has not started, so that content and settings can be in place before the
    // script calls start.
    std::function<void(WatchedEngine&)> script;
    std::vector<std::string> history;  // newest first
    std::vector<std::string> logged;   // at the engine's target
  };
  const Case cases[] = {
      {"content present at start is not taken, nor the same content copied again; other content is",
       [](WatchedEngine& run) {
         run.copy("present");
         run.start();
         run.look();
         // The counter moves, but the content equals what was there at the start, so only its hash
         // can keep it out.
         run.copy("present");
         run.look();
         run.copy("new");
         run.look();
       },
       {"new"},
       {}},
      {"a copy made once the engine started, before the watcher's thread first ran, is taken",
       [](WatchedEngine& run) {
         run.copy("present");
         // What counts as already present is settled when the engine starts. Were it settled on
         // the thread's first pass, this copy would be mistaken for old content.
         run.start([&run] { run.copy("right after the start"); });
         run.look();
       },
       {"right after the start"},
       {}},
      {"an own write is skipped by its counter, and by its content once the counter moved again",
       [](WatchedEngine& run) {
         run.start();
         // A failed ASSERT leaves the script only; the loop below still compares history and log.
         ASSERT_TRUE(vm::engine::write_clipboard(run.engine(), TextClip{"mine"}, hash_of("mine")));
         run.look();
         run.copy("mine");
         run.look();
         run.copy("theirs");
         run.look();
       },
       {"theirs"},
       {}},
      {"private content is neither read nor remembered",
       [](WatchedEngine& run) {
         run.start();
         // Counted after the start, so that reads made while starting stay out of the comparison.
         const std::size_t reads = run.harness.clipboard->read_count();
         run.copy("secret", /*marked_private=*/true);
         run.look();
         EXPECT_EQ(run.harness.clipboard->read_count(), reads);
         EXPECT_NE(run.last_hash(), hash_of("secret"));
         // Had the private copy been remembered, this one would be dropped as a repeat and the
         // history would stay empty.
         run.copy("secret");
         run.look();
       },
       {"secret"},
       {}},
      {"a copy made with an excluded program in front is not taken, and its content is remembered",
       [](WatchedEngine& run) {
         run.engine().with_state([](EngineState& state) {
           // The setting is in lower case and the window reports `Code.EXE`, so the match has to
           // ignore case.
           state.config.settings.excludedApps = {{"code.exe", "Code"}};
         });
         const auto code = run.windows->add_window("Code.EXE");
         const auto notepad = run.windows->add_window("Notepad.exe");
         run.windows->set_foreground(code);
         run.start();
         run.copy("from code");
         run.look();
         EXPECT_EQ(run.last_hash(), hash_of("from code"));
         run.windows->set_foreground(notepad);
         // Nothing excluded is in front any more. The copy still stays out, because the same
         // content was remembered at the look before.
         run.copy("from code");
         run.look();
         run.copy("from notepad");
         run.look();
       },
       {"from notepad"},
       {}},
      {"a window whose program is unknown does not exclude",
       [](WatchedEngine& run) {
         run.engine().with_state([](EngineState& state) {
           state.config.settings.excludedApps = {{"code.exe", "Code"}};
         });
         run.windows->set_foreground(run.windows->add_window(std::nullopt));
         run.start();
         run.copy("copied");
         run.look();
       },
       {"copied"},
       {}},
      {"a copy made while paused is not taken, also after the pause while it stays",
       [](WatchedEngine& run) {
         run.start();
         run.set_paused(true);
         run.copy("during");
         run.look();
         EXPECT_EQ(run.last_hash(), hash_of("during"));
         // The manual clock stands still between the look and this check, so the times can be
         // compared exactly.
         EXPECT_EQ(run.engine().with_echo([](const EchoState& echo) { return echo.lastChangeMs; }),
                   run.harness.clock.wall_ms());
         run.set_paused(false);
         // No copy was made since, so ending the pause must not bring in what is still on the
         // clipboard.
         run.look();
         run.copy("during");
         run.look();
         run.copy("after");
         run.look();
       },
       {"after"},
       {}},
      {"content that came from a peer 89.9 s before is an echo",
       [](WatchedEngine& run) {
         run.start();
         run.received_before_next_look(hash_of("echo"), 89'900ms);
         run.copy("echo");
         run.look();
       },
       {},
       {"echo ignored"}},
      {"content that came from a peer 90 s before is a new copy",
       [](WatchedEngine& run) {
         run.start();
         // The edge itself is outside the window: at 89.9 s the entry still matches, at 90 s it no
         // longer does.
         run.received_before_next_look(hash_of("echo"), 90s);
         run.copy("echo");
         run.look();
       },
       {"echo"},
       {}},
      {"a picture that came from a peer is an echo by its fingerprint",
       [](WatchedEngine& run) {
         run.start();
         // A picture's echo key is the fingerprint of its image, where text uses its content hash.
         run.received_before_next_look(*vm::media::image_fingerprint(small_picture()), 10s);
         run.harness.clipboard->copy(ImageClip{small_picture()});
         run.look();
       },
       {},
       {"echo ignored"}},
      {"a file copy is never echo-tested, nor remembered as an echo",
       [](WatchedEngine& run) {
         const auto file = run.harness.folder.path() / "notes.txt";
         velmoranth_test::write_file_bytes(file, "some notes");
         const CapturedClip files = FilesClip{{file}};
         run.start();
         // If file copies were tested against the ring, this entry would make the copy an echo.
         // The ring still has one entry afterwards, so taking the files added none.
         run.received_before_next_look(hash_of(files), 10s);
         run.harness.clipboard->copy(files);
         run.look();
         EXPECT_EQ(run.echo_ring_size(), 1u);
       },
       {"notes.txt"},
       {}},
      {"without a change counter every look reads, and the content key keeps repeats out",
       [](WatchedEngine& run) {
         run.harness.clipboard->set_counter_available(false);
         run.copy("present");
         run.start();
         run.look();
         run.copy("one");
         run.look();
         // Nothing was copied in between; this look reads `one` again and has to recognise it by
         // its hash.
         run.look();
         run.copy("two");
         run.look();
         run.look();
       },
       {"two", "one"},
       {}},
      {"a read error skips that change, and the next change is read",
       [](WatchedEngine& run) {
         run.start();
         // Set after the start, so that a read made while starting cannot use up the error.
         run.harness.clipboard->fail_next_read(
             vm::util::Error(vm::util::ErrorKind::Other, "the owner went away"));
         run.copy("lost");
         run.look();
         run.copy("next");
         run.look();
       },
       {"next"},
       {"clipboard read: the owner went away"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own log and engine, so no history, echo entry or message carries over.
    // The log comes first and therefore outlives the engine.
    LogCapture log;
    WatchedEngine run;
    c.script(run);
    EXPECT_EQ(run.driver->history_texts(), c.history);
    EXPECT_EQ(log.messages(engine_target), c.logged);
  }
}

TEST(ClipboardWatcher, LogsAFailedIngestionWithItsCausesAndDoesNotRetryTheSameContent) {
  LogCapture log;
  WatchedEngine run;
  run.start();
  const std::filesystem::path media = run.engine()->mediaDir;
  // Creating a file in a folder that does not exist fails with ENOENT, which makes storing the
  // picture fail after it was read.
  std::filesystem::remove_all(media);
  run.harness.clipboard->copy(ImageClip{small_picture()});
  run.look();
  const std::vector<std::string> logged = log.messages(engine_target);
  ASSERT_EQ(logged.size(), 1u);
  // The message runs from the step through the path to the system's reason. The file's name is not
  // known in advance, so only the start and the end are compared.
  EXPECT_TRUE(logged[0].starts_with("local clip: create " + media.string() + "/")) << logged[0];
  EXPECT_TRUE(logged[0].ends_with(".png: " + std::error_code(ENOENT, std::generic_category()).message()))
      << logged[0];

  std::filesystem::create_directories(media);
  // With the folder back, storing could succeed, so an empty history shows that the picture was
  // remembered despite the failure and is now skipped as a repeat.
  run.harness.clipboard->copy(ImageClip{small_picture()});
  run.look();
  EXPECT_TRUE(run.driver->history_texts().empty());
  // Shows that the watcher goes on after a failed ingestion.
  run.copy("other");
  run.look();
  EXPECT_EQ(run.driver->history_texts(), std::vector<std::string>{"other"});
}

TEST(ClipboardWatcher, DoesNotLookBeforeThePollIntervalHasPassed) {
  WatchedEngine run;
  run.start();
  const std::size_t reads = run.harness.clipboard->read_count();
  run.copy("new");
  // One millisecond short of the interval; the look(1ms) below supplies it, and the copy is taken.
  ASSERT_TRUE(run.harness.clock.advance(39ms));
  ASSERT_TRUE(run.harness.runtime.settle());
  EXPECT_EQ(run.harness.clipboard->read_count(), reads);
  EXPECT_TRUE(run.driver->history_texts().empty());
  run.driver->look(1ms);
  EXPECT_EQ(run.driver->history_texts(), std::vector<std::string>{"new"});
}

// The fake clipboard, except that once armed its next read waits until the test lets it finish.
class GatedReadClipboard final : public velmoranth_test::ForwardingClipboard {
 public:
  using ForwardingClipboard::ForwardingClipboard;

  vm::util::Result<std::optional<CapturedClip>> read() override {
    // The exchange disarms in the same step, so a single read stops at the gate and later ones
    // pass straight through.
    if (armed_.exchange(false)) {
      // The test is told first, and the actual read comes after the gate, so it returns what the
      // clipboard holds once the test lets go.
      entered_.release();
      finish_.acquire();
    }
    return ForwardingClipboard::read();
  }

  void arm() { armed_ = true; }
  // False when no read reached the gate within the limit.
  [[nodiscard]] bool wait_until_reading() { return entered_.try_acquire_for(velmoranth_test::hang_limit); }
  void finish_read() { finish_.release(); }

 private:
  // Atomic, because the test arms it on its own thread while the watcher reads on another.
  std::atomic<bool> armed_{false};
  // Each holds one permit at most, so every arming needs its own wait and its own finish_read.
  std::binary_semaphore entered_{0};
  std::binary_semaphore finish_{0};
};

// The program's end stops the watcher and then writes the history: a copy whose read was under way must be
// in the history by the time stopping returns.
TEST(ClipboardWatcher, StoppingWaitsForTheLookInProgressToTakeItsCopy) {
  EngineHarness harness;
  auto gated = std::make_shared<GatedReadClipboard>(harness.clipboard);
  WatcherDriver driver(harness, std::make_shared<FakeWindowSystem>(),
                       [&](vm::engine::EngineConfig& config) { config.clipboard = gated; });
  driver.start();
  // Armed after the start, so that the gate holds the read of the last copy and not an earlier
  // one.
  gated->arm();
  harness.clipboard->copy(TextClip{"the last copy"});
  // The clock is moved directly, because this look cannot finish until the gate opens.
  ASSERT_TRUE(harness.clock.advance(WatcherDriver::poll_interval));
  ASSERT_TRUE(gated->wait_until_reading());

  // Written by the stopping thread and read only after join, so it needs no lock.
  std::vector<std::string> history_once_stopped;
  // stop_watching blocks until the look ends, and the gate is opened on this thread, so stopping
  // needs a thread of its own. The history is read straight after it returns.
  std::thread stopping([&] {
    driver.watcher().stop_watching();
    history_once_stopped = driver.history_texts();
  });
  // The stop comes first, so that a stop that did not wait would find the history still empty.
  const auto give_up = std::chrono::steady_clock::now() + velmoranth_test::hang_limit;
  while (!driver.watcher().stop_requested() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  // Not an ASSERT: leaving the test here would destroy a thread that is still joinable, which ends
  // the whole program.
  EXPECT_TRUE(driver.watcher().stop_requested());
  gated->finish_read();
  stopping.join();
  EXPECT_EQ(history_once_stopped, std::vector<std::string>{"the last copy"});
}

// The harness's manual clock, except that the watcher's waits end one at a time as the test lets them go,
// without the manual clock's bookkeeping of sleepers, which allocates: a counter then sees only what the
// watcher's own passes do.
class GatedWaitClock final : public vm::runtime::Clock {
 public:
  explicit GatedWaitClock(vm::runtime::fake::ManualClock& base) : base_(base) {}

  Instant now() const override { return base_.now(); }
  std::int64_t wall_ms() const override { return base_.wall_ms(); }
  asio::awaitable<void> sleep_until(Instant deadline) override { return base_.sleep_until(deadline); }
  // The deadline is ignored: a wait ends when the test grants a pass. It is counted before it
  // blocks, and a pass granted in between is kept by the semaphore, so no wakeup is lost.
  void sleep_until_blocking(Instant) override {
    waits_.fetch_add(1);
    passes_.acquire();
  }

  // Returns once the watcher has begun `count` waits in all.
  [[nodiscard]] bool wait_for_waits(std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    // The count is of waits begun since the start and never goes down.
    while (waits_.load() < count) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  void release(std::size_t count) { passes_.release(static_cast<std::ptrdiff_t>(count)); }

  // Ends `count` waits; returns once the watcher waits again after the last of them.
  [[nodiscard]] bool pass(std::size_t count) {
    // Read before the release, since the watcher could begin its next wait right after it. With 1
    // wait begun, pass(50) aims at 51: fifty waits end, and the 51st begins only after the last
    // pass is complete. This needs the watcher to be waiting already, with no unused passes.
    const std::size_t target = waits_.load() + count;
    release(count);
    return wait_for_waits(target);
  }

 private:
  vm::runtime::fake::ManualClock& base_;
  std::atomic<std::size_t> waits_{0};
  std::counting_semaphore<> passes_{0};
};

TEST(ClipboardWatcher, APassThatFindsNoChangeAllocatesNothing) {
  EngineHarness harness;
  GatedWaitClock clock(harness.clock);
  vm::engine::EngineConfig config = harness.config();
  // The config comes from the harness; only the clock is replaced, and it must outlive the engine
  // and the watcher.
  config.clock = &clock;
  auto prepared = harness.prepare(std::move(config));
  ASSERT_TRUE(prepared) << prepared.error().full();
  const vm::engine::Engine engine = *prepared;
  vm::engine::PollingClipboardWatcher watcher(std::make_shared<FakeWindowSystem>());
  harness.clipboard->copy(TextClip{"already there"});
  std::thread watching([&] { watcher.clipboard_watch_loop(engine); });
  // Ends the loop also when an ASSERT leaves the test early. The stop is requested before the pass
  // is granted: the other way round, the thread could wake, see no request and wait again, and
  // join would hang. Being declared after the thread, this runs before the thread's own
  // destructor.
  struct StopAtEnd {
    vm::engine::PollingClipboardWatcher& watcher;
    GatedWaitClock& clock;
    std::thread& thread;
    ~StopAtEnd() {
      watcher.request_stop();
      clock.release(1);
      thread.join();
    }
  } stop{watcher, clock, watching};
  // The first wait shows that the loop is running. Settling lets other work finish, so that its
  // allocations do not fall into the measured stretch.
  ASSERT_TRUE(clock.wait_for_waits(1));
  ASSERT_TRUE(harness.runtime.settle());

  std::uint64_t unchanged_peak = 0;
  {
    const AllocationCounter counter;
    ASSERT_TRUE(clock.pass(50));
    // The peak also shows memory that was taken and given back within the fifty passes.
    unchanged_peak = counter.peak();
  }
  // The same measure sees the pass that finds a new copy, which reads and hashes it.
  harness.clipboard->copy(TextClip{"new"});
  std::uint64_t changed_peak = 0;
  {
    const AllocationCounter counter;
    // One pass is enough, as it returns only when the watcher waits again, with the new copy
    // handled.
    ASSERT_TRUE(clock.pass(1));
    changed_peak = counter.peak();
  }

  EXPECT_EQ(unchanged_peak, 0u);
  // Without this check, a counter that registers nothing at all would satisfy the one above.
  EXPECT_GT(changed_peak, 0u);
}

}  // namespace
