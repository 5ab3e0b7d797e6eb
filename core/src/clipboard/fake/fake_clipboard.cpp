/*
 * Keeps one clip, its private mark and a change counter behind a single mutex and answers the
 * backend operations from them. A test plays the other program through copy and clear, while write
 * is the engine's side and is also recorded. Injected errors wait in their own slots until the
 * next read or write uses them up.
 */
#include "clipboard/fake/fake_clipboard.hpp"

namespace velmoranth_core::clipboard::fake {

std::optional<std::uint32_t> FakeClipboard::sequence_number() {
  std::lock_guard lock(mutex_);
  if (!counter_available_) return std::nullopt;
  return counter_;
}

util::Result<std::optional<CapturedClip>> FakeClipboard::read() {
  std::lock_guard lock(mutex_);
  // Counted before the error check, so a failed read counts as well.
  ++reads_;
  if (next_read_error_) {
    util::Error error = std::move(*next_read_error_);
    // An optional that was moved from still holds a value, so without this reset every later read
    // would fail too.
    next_read_error_.reset();
    return error;
  }
  return content_;
}

util::Status FakeClipboard::write(const CapturedClip& clip) {
  std::lock_guard lock(mutex_);
  // Checked before anything is changed, so a failed write leaves content, mark, counter and
  // recorded writes as they were.
  if (next_write_error_) {
    util::Error error = std::move(*next_write_error_);
    next_write_error_.reset();
    return error;
  }
  content_ = clip;
  excluded_ = false;
  ++counter_;
  writes_.push_back(clip);
  return {};
}

bool FakeClipboard::is_excluded() {
  std::lock_guard lock(mutex_);
  return excluded_;
}

bool FakeClipboard::skip_apple_peers() {
  std::lock_guard lock(mutex_);
  return skip_apple_;
}

// Not recorded in writes_, so a test can tell the engine's own writes from copies by others.
void FakeClipboard::copy(CapturedClip clip, bool excluded) {
  std::lock_guard lock(mutex_);
  content_ = std::move(clip);
  excluded_ = excluded;
  ++counter_;
}

void FakeClipboard::clear() {
  std::lock_guard lock(mutex_);
  content_.reset();
  excluded_ = false;
  ++counter_;
}

void FakeClipboard::fail_next_read(util::Error error) {
  // A second call before the next read replaces the waiting error; errors do not queue up.
  std::lock_guard lock(mutex_);
  next_read_error_ = std::move(error);
}

void FakeClipboard::fail_next_write(util::Error error) {
  std::lock_guard lock(mutex_);
  next_write_error_ = std::move(error);
}

void FakeClipboard::set_skip_apple_peers(bool skip) {
  std::lock_guard lock(mutex_);
  skip_apple_ = skip;
}

void FakeClipboard::set_counter_available(bool available) {
  // Only hides the counter: it goes on moving, so making it available again shows the changes made
  // meanwhile.
  std::lock_guard lock(mutex_);
  counter_available_ = available;
}

std::optional<CapturedClip> FakeClipboard::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

std::vector<CapturedClip> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t FakeClipboard::read_count() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace velmoranth_core::clipboard::fake
