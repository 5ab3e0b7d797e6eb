#pragma once

#include <optional>
#include <string>

namespace velmoranth_core::platform {

// What the system says about its own version, in the form the system gives it; osinfo turns it into the
// label that devices announce.
struct OsVersionText {
  enum class Form {
    // The standard output of the command interpreter's "ver" command (Windows).
    CommandInterpreterVer,
    // The contents of the os-release file (Linux).
    OsRelease,
  };
  Form form;
  std::string text;
};

// Asks the system once per call; nothing when it cannot be asked or does not answer.
std::optional<OsVersionText> os_version_text();

}  // namespace velmoranth_core::platform
