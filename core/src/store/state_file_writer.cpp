/*
 * Three numbers under one mutex drive the writing: comparing staged_, attempted_ and landed_ tells
 * whether the newest content still waits, was tried in vain or is on disk. A writing thread takes
 * the text under the mutex, lets the mutex go for the disk work, then records the outcome and
 * wakes the waiters. A claim covers the gap until the promised write starts, so a caller told true
 * must follow with write_staged(); until then both claim methods answer false.
 */
#include "store/state_file_writer.hpp"

#include <exception>
#include <utility>

#include "store/state_file.hpp"
#include "util/error.hpp"

namespace velmoranth_core::store {

namespace {

// A write that throws (out of memory) must still end its turn, or the file would never be written again.
util::Status attempt_write(const std::filesystem::path& path, const std::string& bytes) {
  try {
    return write_state_file(path, bytes);
  } catch (...) {
    return util::Error(util::ErrorKind::Other, util::exception_text(std::current_exception()))
        .context("write " + path.string());
  }
}

}  // namespace

StateFileWriter::StateFileWriter(std::filesystem::path path) : path_(std::move(path)) {}

std::uint64_t StateFileWriter::stage(std::string bytes) {
  std::lock_guard lock(mutex_);
  content_ = std::move(bytes);
  return ++staged_;
}

bool StateFileWriter::claim_write() {
  std::lock_guard lock(mutex_);
  if (writing_ || claimed_ || attempted_ == staged_) return false;
  claimed_ = true;
  return true;
}

void StateFileWriter::write_staged() {
  std::unique_lock lock(mutex_);
  // Dropped even when another thread is writing: its loop tests the numbers and again_ under this
  // mutex, so it picks the work up.
  claimed_ = false;
  if (!writing_) write_while_staged(lock);
}

util::Status StateFileWriter::wait_written(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  while (attempted_ < number) {
    if (writing_) {
      written_.wait(lock);
    } else {
      write_while_staged(lock);
    }
  }
  // A newer landing counts: if 4 failed and 5 landed, waiting for 4 succeeds. Otherwise the latest
  // attempt failed, so failure_ is set.
  if (landed_ >= number) return {};
  return *failure_;
}

bool StateFileWriter::claim_retry() {
  std::lock_guard lock(mutex_);
  if (writing_ || claimed_ || attempted_ < staged_ || landed_ >= staged_) return false;
  claimed_ = true;
  again_ = true;
  return true;
}

std::optional<util::Error> StateFileWriter::unlanded_failure() {
  std::lock_guard lock(mutex_);
  if (landed_ >= staged_ || attempted_ == landed_) return std::nullopt;
  return failure_;
}

util::Status StateFileWriter::write_unless_landed() {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return !writing_; });
  if (landed_ >= staged_) return {};
  // Without this the loop would not run for content already tried, where attempted_ equals
  // staged_.
  again_ = true;
  write_while_staged(lock);
  if (landed_ >= staged_) return {};
  return *failure_;
}

void StateFileWriter::write_while_staged(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  while (attempted_ < staged_ || (again_ && landed_ < staged_)) {
    // Cleared before the attempt, so a retry that fails again ends the loop instead of spinning on
    // a bad disk.
    again_ = false;
    const std::uint64_t number = staged_;
    std::string bytes = std::move(content_);
    // stage() can put newer content in while the disk is busy; the next round then takes it.
    lock.unlock();
    util::Status written = attempt_write(path_, bytes);
    lock.lock();
    attempted_ = number;
    if (written) {
      landed_ = number;
    } else {
      failure_ = std::move(written).error();
      // Held for the next attempt unless newer content took its place meanwhile.
      if (staged_ == number) content_ = std::move(bytes);
    }
    written_.notify_all();
  }
  again_ = false;
  writing_ = false;
  written_.notify_all();
}

}  // namespace velmoranth_core::store
