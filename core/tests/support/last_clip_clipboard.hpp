#pragma once

// A clipboard that holds the last clip written and nothing else, as a system clipboard does, for the
// programs that count memory: the shared fake keeps every write for the tests that read them back, which
// would count as copies the engine made.

#include <cstdint>
#include <mutex>
#include <optional>

#include "clipboard/clipboard_backend.hpp"

namespace velmoranth_test {

class LastClipClipboard final : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  std::optional<std::uint32_t> sequence_number() override {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override {
    std::lock_guard lock(mutex_);
    return content_;
  }
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override {
    std::lock_guard lock(mutex_);
    content_.emplace(clip);
    ++writes_;
    return {};
  }
  bool is_excluded() override { return false; }
  bool skip_apple_peers() override { return false; }

 private:
  std::mutex mutex_;
  std::optional<velmoranth_core::clipboard::CapturedClip> content_;
  std::uint32_t writes_ = 0;
};

}  // namespace velmoranth_test
