/*
 * Records what an engine emits and writes to the clipboard, for a test thread to read as copies.
 * Each recording method appends under its object's mutex and pokes the signal only after letting
 * it go, so a woken waiter can take the lock at once and find the new entry.
 */
#include "loopback/recorders.hpp"

namespace velmoranth_e2e {

namespace engine = velmoranth_core::engine;

void RecordingSink::emit_notice(const engine::Notice& notice) {
  {
    std::lock_guard lock(mutex_);
    notices_.push_back(notice);
  }
  signal_.poke();
}

std::vector<engine::Notice> RecordingSink::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

std::vector<std::string> RecordingSink::error_messages() const {
  std::vector<std::string> messages;
  for (const auto& notice : notices()) {
    if (const auto* error = std::get_if<engine::Notice::Error>(&notice.notice))
      messages.push_back(error->message);
  }
  return messages;
}

velmoranth_core::util::Status RecordingClipboard::write(
    const velmoranth_core::clipboard::CapturedClip& clip) {
  // The inner write runs outside the mutex, so readers never wait on it. A failed write is
  // recorded too, and the caller still gets its status.
  auto written = inner_->write(clip);
  {
    std::lock_guard lock(mutex_);
    writes_.push_back({clip, Clock::now()});
  }
  signal_.poke();
  return written;
}

void RecordingClipboard::copy(const velmoranth_core::clipboard::CapturedClip& clip) {
  // Goes straight to the inner backend, so this copy is not counted among the engine's writes.
  static_cast<void>(inner_->write(clip));
}

std::vector<velmoranth_core::clipboard::CapturedClip> RecordingClipboard::writes() const {
  std::lock_guard lock(mutex_);
  std::vector<velmoranth_core::clipboard::CapturedClip> clips;
  for (const auto& write : writes_) clips.push_back(write.clip);
  return clips;
}

std::size_t RecordingClipboard::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_.size();
}

std::optional<RecordingClipboard::Clock::time_point> RecordingClipboard::last_write_at() const {
  std::lock_guard lock(mutex_);
  if (writes_.empty()) return std::nullopt;
  return writes_.back().at;
}

}  // namespace velmoranth_e2e
