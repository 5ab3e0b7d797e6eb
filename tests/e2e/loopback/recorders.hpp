#pragma once

// The two ends of an engine that the end-to-end driver looks at: the user interface, as a sink that keeps
// every notice, and the clipboard, which keeps every write. Both poke the driver's signal.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "clipboard/clipboard_backend.hpp"
#include "engine/event_sink.hpp"
#include "loopback/change_signal.hpp"

namespace velmoranth_e2e {

class RecordingSink final : public velmoranth_core::engine::EventSink {
 public:
  explicit RecordingSink(ChangeSignal& signal) : signal_(signal) {}

  void emit_snapshot(const velmoranth_core::engine::Snapshot&) override { signal_.poke(); }
  void emit_notice(const velmoranth_core::engine::Notice& notice) override;

  std::vector<velmoranth_core::engine::Notice> notices() const;
  // The error notices' messages, oldest first.
  std::vector<std::string> error_messages() const;

 private:
  ChangeSignal& signal_;
  mutable std::mutex mutex_;
  std::vector<velmoranth_core::engine::Notice> notices_;
};

// A clipboard backend (in memory) where other programs copy with `copy` and every write of the engine is
// kept with the time it was made.
class RecordingClipboard final : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  using Clock = std::chrono::steady_clock;
  struct Write {
    velmoranth_core::clipboard::CapturedClip clip;
    Clock::time_point at;
  };

  RecordingClipboard(ChangeSignal& signal,
                     std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> inner)
      : signal_(signal), inner_(std::move(inner)) {}

  // The watcher asks for the counter once per look.
  std::optional<std::uint32_t> sequence_number() override {
    looks_.fetch_add(1);
    signal_.poke();
    return inner_->sequence_number();
  }
  // The watcher waits only once it holds the counter of a look.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override {
    waits_.fetch_add(1);
    signal_.poke();
    return inner_->wait_for_change(seen, std::move(stop));
  }
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override {
    return inner_->read();
  }
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override;
  bool is_excluded() override { return inner_->is_excluded(); }
  bool skip_apple_peers() override { return inner_->skip_apple_peers(); }

  // Another program copies `clip`.
  void copy(const velmoranth_core::clipboard::CapturedClip& clip);
  // The engine's writes, oldest first.
  std::vector<velmoranth_core::clipboard::CapturedClip> writes() const;
  // How many writes there were and when the last one came, without copying what they wrote: a driver that
  // asks at every change must not hold up the engine's next write.
  std::size_t write_count() const;
  std::optional<Clock::time_point> last_write_at() const;
  // How often the watcher looked at the clipboard.
  std::size_t looks() const { return looks_.load(); }
  // How often it began to wait for the clipboard's notice of a change (which returns at once where there are
  // no notices).
  std::size_t waits() const { return waits_.load(); }

 private:
  ChangeSignal& signal_;
  std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> inner_;
  std::atomic<std::size_t> looks_{0};
  std::atomic<std::size_t> waits_{0};
  mutable std::mutex mutex_;
  std::vector<Write> writes_;
};

}  // namespace velmoranth_e2e
