/*
 * Builds error values from texts, system codes and exceptions, and wraps them on their way up. The
 * constructor puts one text in the chain and context() only adds in front, so the root cause stays
 * last while kind, code and marks are untouched. The modifiers for temporaries change the error in
 * place and move it out, which lets calls be strung together.
 */
#include "util/error.hpp"

#include <cerrno>

namespace velmoranth_core::util {

Error::Error(ErrorKind kind, std::string message) : kind_(kind), chain_{std::move(message)} {}

Error Error::io(ErrorKind kind, std::string message) {
  Error error(kind, std::move(message));
  error.io_ = true;
  return error;
}

Error Error::transport(ErrorKind kind, std::string message) {
  Error error(kind, std::move(message));
  error.transport_ = true;
  return error;
}

Error Error::from_os(std::error_code code) {
  Error error(error_kind_from_code(code), code.message());
  error.io_ = true;
  error.os_code_ = code;
  return error;
}

Error Error::from_errno(int errno_value) { return from_os(std::error_code(errno_value, std::generic_category())); }

Error Error::from_exception(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& e) {
    Error error = from_os(e.code());
    // Replaces the bare text of the code with what(), which can also carry the thrower's own
    // words; kind, code and input/output mark stay.
    error.chain_.front() = e.what();
    return error;
  } catch (...) {
  }
  // Rethrows the same exception a second time to get its text, which an exception_ptr allows.
  return Error(ErrorKind::Other, exception_text(failure));
}

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

Error Error::mark_transport() && {
  transport_ = true;
  return std::move(*this);
}

Error Error::mark_connect_failed() && {
  connect_failed_ = true;
  return std::move(*this);
}

// A chain of "write a.json" and "disk full" reads "write a.json: disk full".
std::string Error::full() const {
  std::string text;
  for (const auto& part : chain_) {
    if (!text.empty()) text += ": ";
    text += part;
  }
  return text;
}

ErrorKind error_kind_from_code(std::error_code code) {
  // Maps a platform's own code to its portable condition where one exists, so that the std::errc
  // comparisons work for system codes as well as errno values.
  const auto condition = code.default_error_condition();
  if (condition == std::errc::no_such_file_or_directory) return ErrorKind::NotFound;
  if (condition == std::errc::timed_out) return ErrorKind::TimedOut;
  if (condition == std::errc::invalid_argument) return ErrorKind::InvalidInput;
  return ErrorKind::Other;
}

// `failure` must hold an exception: rethrowing a null pointer is undefined.
std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace velmoranth_core::util
