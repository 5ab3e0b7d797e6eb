#include "util/error.hpp"

#include <cerrno>

namespace velmoranth_core::util {

Error::Error(ErrorKind kind, std::string message) : kind_(kind), chain_{std::move(message)} {}

Error Error::io(ErrorKind kind, std::string message) {
  Error error(kind, std::move(message));
  error.io_ = true;
  return error;
}

Error Error::from_os(std::error_code code) {
  Error error(error_kind_from_code(code), code.message());
  error.io_ = true;
  error.os_code_ = code;
  return error;
}

Error Error::from_errno(int errno_value) { return from_os(std::error_code(errno_value, std::generic_category())); }

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

std::string Error::full() const {
  std::string text;
  for (const auto& part : chain_) {
    if (!text.empty()) text += ": ";
    text += part;
  }
  return text;
}

ErrorKind error_kind_from_code(std::error_code code) {
  const auto condition = code.default_error_condition();
  if (condition == std::errc::no_such_file_or_directory) return ErrorKind::NotFound;
  if (condition == std::errc::timed_out) return ErrorKind::TimedOut;
  if (condition == std::errc::invalid_argument) return ErrorKind::InvalidInput;
  return ErrorKind::Other;
}

}  // namespace velmoranth_core::util
