/*
 * Matches the system's version text to the parser for its form and keeps the result in one
 * function-local static cell shared by all callers.
 */
#include "osinfo/os_label.hpp"

#include "platform/os_version_text.hpp"

namespace velmoranth_core::osinfo {

std::optional<std::string> LabelCell::get() {
  // An exception from detect_ leaves the flag unset, so the next caller runs detection again.
  std::call_once(once_, [this] { label_ = detect_(); });
  return label_;
}

std::optional<std::string> os_label() {
  static LabelCell cell(detect_os_label);
  return cell.get();
}

std::optional<std::string> detect_os_label() {
  const auto version = platform::os_version_text();
  if (!version) return std::nullopt;
  switch (version->form) {
    case platform::OsVersionText::Form::CommandInterpreterVer: return windows_label_from_ver(version->text);
    case platform::OsVersionText::Form::OsRelease: return label_from_os_release(version->text);
  }
  return std::nullopt;
}

}  // namespace velmoranth_core::osinfo
