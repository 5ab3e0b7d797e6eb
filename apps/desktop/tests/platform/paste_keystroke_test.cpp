/*
 * Runs the paste keystroke task against a fake injector and a fake sleep, so no key is sent and no
 * time passes. The opener, the sleep and the injector append to one shared log, and the tests
 * compare that log whole, which fixes the order as well as the content. Expected order is pause,
 * open, look for held modifiers, then the four key steps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/paste_keystroke.hpp"

namespace {

namespace platform = velmoranth_desktop_lib::platform;

using platform::InjectedKey;
using std::chrono::milliseconds;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

// Every key, wait and modifier look goes into one log, in order.
struct KeyLog {
  std::vector<std::string> entries;
  std::optional<std::string> failing;  // "press V", say
  // Goes down by one at each look.
  int held_looks = 0;                   // how many looks still find Alt, Shift or Super down
};

class LoggingInjector final : public platform::KeyInjector {
 public:
  explicit LoggingInjector(KeyLog& log) : log_(log) {}
  Status press(InjectedKey key) override { return act("press", key); }
  Status release(InjectedKey key) override { return act("release", key); }
  bool other_modifiers_held() override {
    log_.entries.push_back("look");
    // The value is compared before it is lowered: from 2, the looks answer true, true, false.
    // Further looks go below zero and still answer false.
    return log_.held_looks-- > 0;
  }

 private:
  Status act(const std::string& what, InjectedKey key) {
    const std::string entry = what + (key == InjectedKey::Control ? " Control" : " V");
    // Logged before the failure is decided, so a step that fails still shows up as attempted.
    log_.entries.push_back(entry);
    if (log_.failing == entry) return Error(ErrorKind::Other, entry + " failed");
    return {};
  }
  KeyLog& log_;
};

// Owns the log that the injector refers to, so it must outlive the injector the task receives.
struct PasteRun {
  KeyLog log;
  std::optional<std::string> open_failure;

  Status run() {
    // The limits are small multiples: a wait of 30 ms polled every 10 ms leaves room for three
    // looks.
    const platform::PasteTiming timing{.pause = milliseconds(160), .modifier_wait = milliseconds(30),
                                    .modifier_poll = milliseconds(10), .sleep = [this](milliseconds time) {
                                      // Records the requested time instead of waiting.
                                      log.entries.push_back("sleep " + std::to_string(time.count()));
                                    }};
    return platform::paste_keystroke_task(
        [this]() -> velmoranth_core::util::Result<std::unique_ptr<platform::KeyInjector>> {
          log.entries.push_back("open");
          // A failed open leaves the task without an injector, so neither a look nor a key can
          // follow.
          if (open_failure) return Error(ErrorKind::NotFound, *open_failure);
          return std::unique_ptr<platform::KeyInjector>(std::make_unique<LoggingInjector>(log));
        },
        timing);
  }
};

// Control goes down first and comes up last, so that V is pressed and released while it is held.
const std::vector<std::string> keys{"press Control", "press V", "release V", "release Control"};

std::vector<std::string> after(std::vector<std::string> start, const std::vector<std::string>& rest) {
  start.insert(start.end(), rest.begin(), rest.end());
  return start;
}

TEST(PasteKeystroke, ControlVAfterThePauseAndControlAlwaysComesUp) {
  // Control is released whenever its press succeeded, even if V failed, since otherwise it would
  // stay down for the user. The error reported is that of V; a failed release of Control alone
  // still counts as sent. If the press of Control fails, there is nothing to release.
  const struct {
    const char* label;
    std::optional<std::string> failing;
    std::optional<std::string> open_failure;
    std::vector<std::string> log;
    std::optional<std::string> failure;
  } cases[] = {
      {"sent", {}, {}, after({"sleep 160", "open", "look"}, keys), {}},
      {"V press fails", "press V", {}, {"sleep 160", "open", "look", "press Control", "press V", "release Control"},
       "press V failed"},
      {"V release fails", "release V", {}, after({"sleep 160", "open", "look"}, keys), "release V failed"},
      {"Control release failure is ignored", "release Control", {}, after({"sleep 160", "open", "look"}, keys), {}},
      {"Control press fails: nothing more", "press Control", {}, {"sleep 160", "open", "look", "press Control"},
       "press Control failed"},
      {"no key for V: no key pressed", {}, "no key on this keyboard gives V", {"sleep 160", "open"},
       "no key on this keyboard gives V"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    PasteRun paste;
    paste.log.failing = one.failing;
    paste.open_failure = one.open_failure;
    const Status sent = paste.run();
    EXPECT_EQ(paste.log.entries, one.log);
    if (one.failure) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().outer(), *one.failure);
    } else {
      EXPECT_TRUE(sent);
    }
  }
}

TEST(PasteKeystroke, HeldModifiersDelayTheKeysUpToTheLimitThenTheyGoAnyway) {
  PasteRun released_soon;
  // Two looks find a modifier down and the third does not, so two sleeps of 10 ms come before the
  // keys.
  released_soon.log.held_looks = 2;
  EXPECT_TRUE(released_soon.run());
  EXPECT_EQ(released_soon.log.entries,
            after({"sleep 160", "open", "look", "sleep 10", "look", "sleep 10", "look"}, keys));

  PasteRun held_on;
  // More looks than the wait allows. Three rounds of look and sleep use up 3 x 10 = 30 ms, then
  // the keys go without a fourth look.
  held_on.log.held_looks = 100;
  EXPECT_TRUE(held_on.run());
  EXPECT_EQ(held_on.log.entries,
            after({"sleep 160", "open", "look", "sleep 10", "look", "sleep 10", "look", "sleep 10"}, keys));
}

}  // namespace
