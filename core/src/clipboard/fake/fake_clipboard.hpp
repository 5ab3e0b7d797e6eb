#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "clipboard/clipboard_backend.hpp"

namespace velmoranth_core::clipboard::fake {

// An in-memory clipboard for tests and for runs without a system clipboard. Every write, and every `copy`
// made as if by another program, moves the counter by one. Failures can be injected per operation.
class FakeClipboard final : public ClipboardBackend {
 public:
  std::optional<std::uint32_t> sequence_number() override;
  util::Result<std::optional<CapturedClip>> read() override;
  util::Status write(const CapturedClip& clip) override;
  bool is_excluded() override;
  bool skip_apple_peers() override;

  // Another program copies `clip` (optionally marking it private).
  void copy(CapturedClip clip, bool excluded = false);
  // Another program empties the clipboard.
  void clear();

  void fail_next_read(util::Error error);
  void fail_next_write(util::Error error);
  void set_skip_apple_peers(bool skip);
  // A platform without a change counter.
  void set_counter_available(bool available);

  std::optional<CapturedClip> content() const;
  // Every clip written through `write`, oldest first.
  std::vector<CapturedClip> writes() const;
  std::size_t read_count() const;

 private:
  mutable std::mutex mutex_;
  std::optional<CapturedClip> content_;
  bool excluded_ = false;
  std::uint32_t counter_ = 1;
  bool counter_available_ = true;
  bool skip_apple_ = false;
  std::optional<util::Error> next_read_error_;
  std::optional<util::Error> next_write_error_;
  std::vector<CapturedClip> writes_;
  std::size_t reads_ = 0;
};

}  // namespace velmoranth_core::clipboard::fake
