#pragma once

// Runs the current test again in a child process with a desktop of its own: a scratch home with its XDG
// folders, a folder of test programs first on PATH, optionally a private session bus (dbus-run-session) with
// a command run on it first. The user's own desktop, bus and handlers are never reached.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/spawned_program.hpp"
#include "support/scratch_folder.hpp"

namespace velmoranth_test {

struct DesktopChildOptions {
  // Run on a private session bus; `on_bus` runs there first (sh), then the test.
  bool session_bus = false;
  std::string on_bus;
  // Files written into the home before the child starts, by path relative to it; "@HOME@" in a content
  // stands for the home's path.
  std::vector<std::pair<std::string, std::string>> files = {};
  // The bus's configuration, one of `files`; empty for the standard session bus.
  std::string bus_config = {};
};

inline constexpr const char* desktop_child_marker = "VELMORANTH_DESKTOP_CHILD";

// The scratch home of the child, known to it through HOME.
inline std::filesystem::path desktop_home() { return std::getenv("HOME"); }
inline std::filesystem::path desktop_programs() { return desktop_home() / "bin"; }

// Writes an executable sh script into the child's program folder.
inline void write_program(const std::string& name, const std::string& body) {
  const auto path = desktop_programs() / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// In the parent: runs this test in the child, expects it to pass, and returns false. In the child: true.
inline bool in_desktop_child(const DesktopChildOptions& options = {}) {
  if (std::getenv(desktop_child_marker) != nullptr) return true;

  ScratchFolder home;
  for (const char* folder : {"bin", "data", "config", "cache", "run"}) {
    std::filesystem::create_directory(home.path() / folder);
  }
  std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
  for (auto [name, content] : options.files) {
    for (std::size_t at; (at = content.find("@HOME@")) != std::string::npos;)
      content.replace(at, 6, home.path());
    std::filesystem::create_directories((home.path() / name).parent_path());
    std::ofstream(home.path() / name) << content;
  }

  auto variables = current_environment();
  for (const char* name :
       {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
        "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
    variables.erase(name);
  }
  variables[desktop_child_marker] = "1";
  variables["HOME"] = home.path().string();
  variables["XDG_DATA_HOME"] = (home.path() / "data").string();
  variables["XDG_CONFIG_HOME"] = (home.path() / "config").string();
  variables["XDG_CACHE_HOME"] = (home.path() / "cache").string();
  variables["XDG_RUNTIME_DIR"] = (home.path() / "run").string();
  // Only the system's folders, so no handler of this machine's user is found.
  variables["XDG_DATA_DIRS"] = (home.path() / "data").string();
  // xdg-open acts only with a display named; nothing connects to it in these tests.
  variables["DISPLAY"] = ":velmoranth-none";
  variables["PATH"] = (home.path() / "bin").string() + ":/usr/bin:/bin";
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = "--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name();
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> arguments;
  if (options.session_bus) {
    arguments = {"dbus-run-session"};
    if (!options.bus_config.empty())
      arguments.push_back("--config-file=" + (home.path() / options.bus_config).string());
    for (std::string argument : {"--", "sh", "-c"}) arguments.push_back(argument);
    for (const std::string& argument : {options.on_bus + "\nexec \"$@\"", std::string("sh"), self, filter}) {
      arguments.push_back(argument);
    }
  } else {
    arguments = {self, filter};
  }

  const auto status = run_to_end(arguments, variables);
  EXPECT_TRUE(status.has_value()) << arguments[0] << " could not be started";
  if (!status) return false;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the test failed in its private desktop";
  return false;
}

}  // namespace velmoranth_test
