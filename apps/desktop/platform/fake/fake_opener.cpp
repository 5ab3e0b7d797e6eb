/*
 * Sends the four operations through one recording step, which logs the action and path under the
 * mutex and then answers success or the preset failure text. Only reveal goes on to look at the
 * file system, after the mutex is released.
 */
#include "platform/fake/fake_opener.hpp"

#include "platform/existing_path.hpp"

namespace velmoranth_desktop_lib::platform {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

Status FakeOpener::open(const std::filesystem::path& path) { return record(OpenerAction::Open, path); }

Status FakeOpener::open_folder(const std::filesystem::path& folder) {
  return record(OpenerAction::OpenFolder, folder);
}

Status FakeOpener::reveal(const std::filesystem::path& file) {
  Status answer = record(OpenerAction::Reveal, file);
  // A preset failure wins over the path check, so its text comes back even when the file is
  // missing.
  if (!answer) return answer;
  auto absolute = existing_absolute_path(file);
  if (!absolute) return std::move(absolute).error();
  return {};
}

Status FakeOpener::open_package(const std::filesystem::path& package) {
  return record(OpenerAction::OpenPackage, package);
}

void FakeOpener::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<OpenerCall> FakeOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Status FakeOpener::record(OpenerAction action, const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back({action, path});
  if (failure_) return Error(ErrorKind::Other, *failure_);
  return {};
}

}  // namespace velmoranth_desktop_lib::platform
