#pragma once

#include <functional>

#include "assets/app_pages.hpp"

namespace velmoranth_desktop_lib {

struct RunOptions {
  // What the "app" scheme serves.
  AppPages pages;
  // A seam for the test hosts: called once this process is the running instance and serves later
  // launches, before the rest of the start, which a test holds here to act out a slow one.
  std::function<void()> after_claim{};
};

// Builds and runs the desktop application and ends the process with the event loop's exit code; it never
// returns to its caller. A later launch hands over to the running instance and ends with 0 before any
// window exists; a failed start-up ends with 101 after saying why on standard error and in the log file.
[[noreturn]] void run(int argc, char** argv, RunOptions options);

}  // namespace velmoranth_desktop_lib
