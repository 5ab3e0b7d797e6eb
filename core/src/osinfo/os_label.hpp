#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmoranth_core::osinfo {

// The operating-system label this device announces, worked out on the first call and then served from
// memory for the rest of the process; an absent label is kept just the same and never retried.
std::optional<std::string> os_label();

// Asks the system and turns its answer into a label; only os_label calls it.
std::optional<std::string> detect_os_label();

// "Windows 11" or "Windows 10" from the output of the command interpreter's "ver", decided by the build
// number (the third dotted piece of the last word inside the brackets); nothing when the output does not
// hold one.
std::optional<std::string> windows_label_from_ver(std::string_view output);

// The PRETTY_NAME of an os-release file, "Linux" when the file does not set it (the default os-release
// gives it); nothing when it is set to a blank name. Bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> label_from_os_release(std::string_view contents);

// A label computed by the first caller while any others wait for it, then copied out to every caller.
class LabelCell {
 public:
  explicit LabelCell(std::function<std::optional<std::string>()> detect) : detect_(std::move(detect)) {}

  std::optional<std::string> get();

 private:
  std::function<std::optional<std::string>()> detect_;
  std::once_flag once_;
  std::optional<std::string> label_;
};

}  // namespace velmoranth_core::osinfo
