#pragma once

#include "app_pages.hpp"

namespace velmoranth_desktop_lib {

struct RunOptions {
  // What the "app" scheme serves.
  AppPages pages;
};

// Builds and runs the desktop application and ends the process with the event loop's exit code; it never
// returns to its caller. A later launch hands over to the running instance and ends with 0 before any
// window exists; a failed start-up ends with 101 after saying why on standard error and in the log file.
[[noreturn]] void run(int argc, char** argv, RunOptions options);

}  // namespace velmoranth_desktop_lib
