#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

// Hands paths to the desktop: the default application of a file, the file manager for a folder or for a
// file to show selected. A failure's outer text is the platform's own, shown to the user as it stands.
// Paths are taken byte for byte (on Linux a name need not be UTF-8).
class Opener {
 public:
  virtual ~Opener() = default;

  // Opens a file (or a folder) with its default application, without naming a program.
  virtual velmoranth_core::util::Status open(const std::filesystem::path& path) = 0;
  // Opens a folder in the file manager.
  virtual velmoranth_core::util::Status open_folder(const std::filesystem::path& folder) = 0;
  // Makes the path absolute, confirms that it exists, then shows its folder with the file selected.
  virtual velmoranth_core::util::Status reveal(const std::filesystem::path& file) = 0;
  // Hands an update package to the system's installer for it, as `open` does a file, but waits longer for
  // the handler to fail: an installer that gives up a moment after it started has not installed anything.
  virtual velmoranth_core::util::Status open_package(const std::filesystem::path& package) = 0;
};

}  // namespace velmoranth_desktop_lib::platform
