/*
 * Adds no lock and no state of its own beyond the shared pointer, so blocking, failures and thread
 * safety are those of the wrapped clipboard.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "clipboard/clipboard_backend.hpp"

namespace velmoranth_test {

// A clipboard that hands every call to another; a test derives from it to change or watch one of them.
class ForwardingClipboard : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  // `base` must not be null, since the calls below dereference it unchecked.
  explicit ForwardingClipboard(std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> base)
      : base_(std::move(base)) {}

  std::optional<std::uint32_t> sequence_number() override { return base_->sequence_number(); }
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override {
    // The caller's own stop token goes along, so a stop request reaches the wrapped wait.
    return base_->wait_for_change(seen, std::move(stop));
  }
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override {
    return base_->read();
  }
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override {
    return base_->write(clip);
  }
  bool is_excluded() override { return base_->is_excluded(); }
  bool skip_apple_peers() override { return base_->skip_apple_peers(); }

 protected:
  // Lets an override ask the wrapped clipboard directly, without passing through the derived
  // class's own overrides.
  velmoranth_core::clipboard::ClipboardBackend& base() { return *base_; }

 private:
  std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> base_;
};

}  // namespace velmoranth_test
