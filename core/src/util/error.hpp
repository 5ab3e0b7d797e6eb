#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmoranth_core::util {

enum class ErrorKind {
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  TimedOut,
  NotFound,
  Other,
};

// An error value with a chain of context texts, outermost first. Transport and file failures carry the
// input/output mark, which added context keeps, so a caller far up can still ask whether the root cause was
// an I/O failure (for example to mark a peer offline) without matching texts.
class Error {
 public:
  Error(ErrorKind kind, std::string message);

  // An error of the transport or the file system: sets the input/output mark.
  static Error io(ErrorKind kind, std::string message);
  // An operating-system failure: the text of the code, kind derived from it, input/output mark set.
  static Error from_os(std::error_code code);
  static Error from_errno(int errno_value);

  // Wraps this error in an outer context text; the kind, OS code and input/output mark stay.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  ErrorKind kind() const { return kind_; }
  bool is_io() const { return io_; }
  const std::optional<std::error_code>& os_code() const { return os_code_; }
  const std::vector<std::string>& chain() const { return chain_; }

  // The text a command or a log line shows: the outermost context only.
  const std::string& outer() const { return chain_.front(); }
  // The whole chain joined by ": ", outermost first.
  std::string full() const;

  Error& mark_io() {
    io_ = true;
    return *this;
  }

 private:
  ErrorKind kind_;
  bool io_ = false;
  std::optional<std::error_code> os_code_;
  std::vector<std::string> chain_;
};

ErrorKind error_kind_from_code(std::error_code code);

}  // namespace velmoranth_core::util
