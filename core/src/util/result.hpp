/*
 * Carries a value or an error out of a call, so that failures travel as return values. The general
 * form keeps a variant with the value at index 0 and the error at index 1, while the void form
 * needs only an optional error. Accessors assert the state they need, so callers test ok first.
 * The macros do that test and return a bare error, which converts to the enclosing function's own
 * result type; this lets one error pass through functions with different value types.
 */
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/error.hpp"

namespace velmoranth_core::util {

// The result of a fallible operation: a value or an Error. Implicitly made from either.
template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Accepts whatever T can be built from, such as a literal for a std::string. The exclusions
  // leave T, Error and Result to their own constructors; without the first, a non-const T would
  // match here better than const T&.
  template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // On an expiring result the value can be moved out, which is what lets VM_TRY bind move-only
  // types.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  // Copies the held value, so T must be copyable; the fallback argument is evaluated even on
  // success.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Adds an outer context text to the error, if any.
  Result context(std::string outer) && {
    // A success passes through with its value, and the outer text is dropped.
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(outer));
  }

  // Sets the transport mark on the error, if any (Error::mark_transport).
  Result mark_transport() && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().mark_transport();
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  // No error means success, so a default-made status is ok.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& {
    assert(!ok());
    return *error_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

  Result context(std::string outer) && {
    // A success holds nothing to carry over, so a fresh one will do.
    if (ok()) return {};
    return std::move(*error_).context(std::move(outer));
  }

  Result mark_transport() && {
    if (ok()) return {};
    return std::move(*error_).mark_transport();
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace velmoranth_core::util

#define VM_CONCAT_INNER(a, b) a##b
#define VM_CONCAT(a, b) VM_CONCAT_INNER(a, b)

// Evaluates a Result expression; returns its error from the enclosing function, else binds the value.
//   VM_TRY(auto text, read_file(path));
#define VM_TRY(declaration, expression)                                  \
  auto VM_CONCAT(vm_try_, __LINE__) = (expression);                      \
  if (!VM_CONCAT(vm_try_, __LINE__)) return std::move(VM_CONCAT(vm_try_, __LINE__)).error(); \
  declaration = std::move(VM_CONCAT(vm_try_, __LINE__)).value()

// Evaluates a Result<void> expression; returns its error from the enclosing function.
#define VM_TRY_STATUS(expression)                                        \
  do {                                                                   \
    auto vm_try_status = (expression);                                   \
    if (!vm_try_status) return std::move(vm_try_status).error();         \
  } while (false)
