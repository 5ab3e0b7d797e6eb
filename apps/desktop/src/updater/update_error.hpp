#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmoranth_desktop_lib::updater {

enum class UpdateErrorKind {
  NoEndpoint,       // the build lists no update address
  HttpClient,       // the request or the body transfer failed (no connection, TLS, time-out, cut body)
  HttpStatus,       // a package download answered with a status outside 200 to 299
  ReleaseNotFound,  // no address answered with a feed, and none failed in a way worth reporting
  Other,            // bad feed, missing targets, bad signature, package too large, package not installable
};

// A failure of the updater: what kind it is, and a one-line description of our own wording.
struct UpdateError {
  UpdateErrorKind kind;
  std::string description;
};

// The text the user sees for an updater failure.
std::string update_error_message(const UpdateError& error);

// The outcome of an updater step: a value or an UpdateError.
template <typename T>
class [[nodiscard]] UpdateResult {
 public:
  UpdateResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  UpdateResult(UpdateError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const {
    assert(ok());
    return std::get<0>(state_);
  }
  const UpdateError& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, UpdateError> state_;
};

using UpdateStatus = UpdateResult<std::monostate>;

inline UpdateError other_update_error(std::string description) {
  return {UpdateErrorKind::Other, std::move(description)};
}

}  // namespace velmoranth_desktop_lib::updater
