#pragma once

#include <exception>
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
  // The send path's outcomes that its callers branch on, whatever context was added on the way:
  // a message over what any peer takes, refused before it was sent;
  TooLarge,
  // a transfer that the user or the peer cancelled;
  Cancelled,
  // the peer's answer refusing the item, for lack of room at its end or for another cause;
  Refused,
  RefusedForRoom,
  // the peer's answer that it does not know this device.
  UnknownPeer,
  Other,
};

// An error value with a chain of context texts, outermost first, and marks that added context keeps, so
// that a caller far up can ask what the root cause was without matching texts:
// - the input/output mark: an operating-system or file failure (a socket's error included);
// - the transport mark: a failure of a peer connection. Only the connection layer sets it, on everything its
//   connect, read, write, time-out, frame and decode steps return, and the engine's network seam on an
//   exception escaping a network call. It is what takes a device offline; a local failure, a missing file
//   say, keeps only its input/output mark however it is wrapped and never does.
// A failed connect also carries the connect mark: the address took no connection at all (refused,
// unreachable, or no answer within the connect limit), which tells a device that is gone from one that is
// there but did not answer.
class Error {
 public:
  Error(ErrorKind kind, std::string message);

  // An error of the file system or another input/output source: sets the input/output mark.
  static Error io(ErrorKind kind, std::string message);
  // A failure of a peer connection that has no operating-system code (a time-out, say): the transport mark.
  static Error transport(ErrorKind kind, std::string message);
  // An operating-system failure: the text of the code, kind derived from it, input/output mark set.
  static Error from_os(std::error_code code);
  static Error from_errno(int errno_value);
  // What an exception says: a std::system_error as from_os but with its own what() text, any other
  // std::exception its what() with kind Other, anything else "unknown exception". No transport mark.
  static Error from_exception(std::exception_ptr failure);

  // Wraps this error in an outer context text; the kind, OS code and every mark stay.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  // Sets the transport mark: the connection layer passes on what it met (a socket's error, a frame reader's).
  Error mark_transport() &&;
  // Sets the connect mark: only the connect step of a peer connection sets it.
  Error mark_connect_failed() &&;

  ErrorKind kind() const { return kind_; }
  bool is_io() const { return io_; }
  bool is_transport() const { return transport_; }
  bool connect_failed() const { return connect_failed_; }
  const std::optional<std::error_code>& os_code() const { return os_code_; }
  const std::vector<std::string>& chain() const { return chain_; }

  // The text a command or a log line shows: the outermost context only.
  const std::string& outer() const { return chain_.front(); }
  // The whole chain joined by ": ", outermost first.
  std::string full() const;

 private:
  ErrorKind kind_;
  bool io_ = false;
  bool transport_ = false;
  bool connect_failed_ = false;
  std::optional<std::error_code> os_code_;
  std::vector<std::string> chain_;
};

ErrorKind error_kind_from_code(std::error_code code);

// The what() text of an exception; "unknown exception" for one that is no std::exception.
std::string exception_text(std::exception_ptr failure);

}  // namespace velmoranth_core::util
