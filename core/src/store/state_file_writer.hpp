#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace velmoranth_core::store {

// The one writer of one state file. Contents are staged in the order of the lock that orders the changes
// (the engine lock), which is cheap, and written later without that lock: each write takes the newest staged
// content, so a content superseded before its turn is never written, and the newest always lands last. One
// thread writes at a time; another that wants the file written leaves the work to it.
//
// Under the ordering lock: `number = writer.stage(bytes)`. After it, either fire and forget (when
// `claim_write()` says so, run `write_staged()` on the blocking pool) or wait: `wait_written(number)`.
//
// The newest content stays held until it has landed: a failed write is tried again when `claim_retry()`
// hands a caller that turn, and before the process ends by `write_unless_landed()`.
class StateFileWriter {
 public:
  explicit StateFileWriter(std::filesystem::path path);
  StateFileWriter(const StateFileWriter&) = delete;
  StateFileWriter& operator=(const StateFileWriter&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Makes `bytes` the newest content of the file and gives its number, which only grows.
  std::uint64_t stage(std::string bytes);

  // True when the caller must start a write_staged() for what is staged: once, while no write that will
  // reach the newest content is running or already asked for.
  bool claim_write();

  // Writes the newest staged content, and again while newer content arrived meanwhile. Returns at once when
  // another thread is writing the file, since that one goes on until nothing newer is staged.
  void write_staged();

  // Blocks until content `number` or a newer one is on disk, or a write of one of them failed; writes on this
  // thread when no other does. The error is that of the newest failed write when none of them landed.
  util::Status wait_written(std::uint64_t number);

  // True when the newest content was tried and did not land, and no write of it is running or asked for:
  // the caller must then run write_staged(), which tries it again.
  bool claim_retry();

  // Writes the newest content on this thread unless it is on disk, after any write under way: a content whose
  // write failed is tried once more. The error of that attempt when it failed.
  util::Status write_unless_landed();

  // The error of the newest failed write while the newest content is not on disk after an attempt.
  std::optional<util::Error> unlanded_failure();

 private:
  // Writes with `lock` released in between, until the newest staged content has had its attempt.
  void write_while_staged(std::unique_lock<std::mutex>& lock);

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable written_;
  std::uint64_t staged_ = 0;            // number of the newest staged content
  std::string content_;                 // that content, until a write takes it (back after it failed)
  std::uint64_t attempted_ = 0;         // number of the newest content whose write has ended
  std::uint64_t landed_ = 0;            // number of the newest content on disk
  std::optional<util::Error> failure_;  // of the newest failed write
  bool writing_ = false;
  bool claimed_ = false;
  bool again_ = false;  // the newest content, tried already, is to be tried once more
};

}  // namespace velmoranth_core::store
