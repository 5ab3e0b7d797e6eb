/*
 * Checks three start-up rules: the device name derived from a host name, the argument that keeps
 * the window hidden, and when start at login is switched on. The first two are tables of
 * independent inputs. The third is one sequence over a single scratch folder and a single Entry,
 * where each call depends on the marker file and the entry state left by the one before, so its
 * steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/setup_rules.hpp"
#include "support/scratch_folder.hpp"
#include "util/error.hpp"

namespace {

namespace fs = std::filesystem;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_desktop_lib::apply_login_start_rule;
using velmoranth_desktop_lib::default_device_name;
using velmoranth_desktop_lib::launched_hidden;
using velmoranth_desktop_lib::LoginStart;

TEST(SetupRules, DefaultDeviceNameDropsEveryTrailingDotLocal) {
  // The suffix is removed repeatedly, only at the end and only in lower case: "pc.local.local"
  // becomes "pc", while "PC.LOCAL" and "pc.local.lan" stay whole. When nothing is left, as with
  // ".local", the name is "Desktop"; so it is for a missing host name or one that is not valid
  // UTF-8.
  const struct {
    std::optional<std::string> host;
    std::string name;
  } cases[] = {
      {"office-pc.local", "office-pc"}, {"pc.local.local", "pc"},       {".local", "Desktop"},
      {"PC.LOCAL", "PC.LOCAL"},         {"pc.local.lan", "pc.local.lan"}, {"서재-pc.local", "서재-pc"},
      {"", "Desktop"},                  {std::nullopt, "Desktop"},       {"pc\xff.local", "Desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_device_name(c.host), c.name) << c.host.value_or("(none)");
}

TEST(SetupRules, OnlyAnArgumentOfExactlyDashDashHiddenKeepsTheWindowHidden) {
  // Arguments are compared whole and at any position, even the first. A value, another case, a
  // leading space or a trailing byte makes it a different argument.
  const struct {
    std::vector<std::string> arguments;
    bool hidden;
  } cases[] = {
      {{"/usr/bin/velmoranth"}, false},
      {{"/usr/bin/velmoranth", "--hidden"}, true},
      {{"/usr/bin/velmoranth", "--other", "--hidden", "x"}, true},
      {{"--hidden"}, true},
      {{"/usr/bin/velmoranth", "-hidden"}, false},
      {{"/usr/bin/velmoranth", "--hidden=1"}, false},
      {{"/usr/bin/velmoranth", "--Hidden"}, false},
      {{"/usr/bin/velmoranth", " --hidden"}, false},
      {{"/usr/bin/velmoranth", "--hidden\xff"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(launched_hidden(c.arguments), c.hidden) << c.arguments.back();
}

// A start-at-login entry that answers as scripted and counts the calls.
struct Entry {
  bool enabled = false;
  bool enable_fails = false;
  bool query_fails = false;
  int enables = 0;

  // The functions capture this, so the Entry must outlive them. Each port works on the same
  // fields, which lets counts and state carry over between calls.
  LoginStart port() {
    return {.is_enabled = [this]() -> velmoranth_core::util::Result<bool> {
              if (query_fails) return Error(ErrorKind::Other, "no answer");
              return enabled;
            },
            .enable = [this]() -> velmoranth_core::util::Status {
              // Counted before the scripted failure, so failed attempts show up in enables too.
              ++enables;
              if (enable_fails) return Error(ErrorKind::Other, "read-only folder");
              enabled = true;
              return {};
            }};
  }
};

TEST(SetupRules, StartAtLoginIsSwitchedOnOnTheFirstRunAndLeftAsTheUserSetItAfterwards) {
  velmoranth_test::ScratchFolder folder;
  const fs::path marker = folder.path() / "autostart-initialized";
  // A missing marker gives nullopt and an empty one gives "", so the checks can tell the two
  // apart.
  const auto marker_text = [&]() -> std::optional<std::string> {
    std::ifstream in(marker, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Entry entry;

  // A first run whose enable fails leaves no marker, so the next start tries again.
  entry.enable_fails = true;
  apply_login_start_rule(folder.path(), entry.port());
  EXPECT_EQ(entry.enables, 1);
  EXPECT_EQ(marker_text(), std::nullopt);

  entry.enable_fails = false;
  apply_login_start_rule(folder.path(), entry.port());
  EXPECT_EQ(entry.enables, 2);
  // The marker is written only once enabling has worked; from here on the runs are no longer first
  // runs.
  EXPECT_EQ(marker_text(), "1");

  // Still enabled: enabled again. Switched off by the user, or unreadable: left alone, marker kept.
  apply_login_start_rule(folder.path(), entry.port());
  EXPECT_EQ(entry.enables, 3);
  entry.enabled = false;
  apply_login_start_rule(folder.path(), entry.port());
  entry.query_fails = true;
  apply_login_start_rule(folder.path(), entry.port());
  // Covers the last two runs together: neither the entry that was switched off nor the failed
  // query raised the count from 3.
  EXPECT_EQ(entry.enables, 3);
  EXPECT_FALSE(entry.enabled);
  EXPECT_EQ(marker_text(), "1");
}

}  // namespace
