#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace velmoranth_desktop_lib::platform {

enum class OpenerAction { Open, OpenFolder, Reveal, OpenPackage };

struct OpenerCall {
  OpenerAction action = OpenerAction::Open;
  std::filesystem::path path;

  friend bool operator==(const OpenerCall&, const OpenerCall&) = default;
};

// An opener that opens nothing: it records every call, failed ones too, and answers as the desktop would.
// `reveal` checks the path as the real backends do; `fail_with` makes every later call fail with a text.
class FakeOpener final : public Opener {
 public:
  velmoranth_core::util::Status open(const std::filesystem::path& path) override;
  velmoranth_core::util::Status open_folder(const std::filesystem::path& folder) override;
  velmoranth_core::util::Status reveal(const std::filesystem::path& file) override;
  velmoranth_core::util::Status open_package(const std::filesystem::path& package) override;

  // Nothing: calls succeed again.
  void fail_with(std::optional<std::string> text);
  std::vector<OpenerCall> calls() const;

 private:
  velmoranth_core::util::Status record(OpenerAction action, const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::vector<OpenerCall> calls_;
  std::optional<std::string> failure_;
};

}  // namespace velmoranth_desktop_lib::platform
