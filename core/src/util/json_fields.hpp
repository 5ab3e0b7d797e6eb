#pragma once

// Glue between records and the typed decoding helpers of json.hpp.

#include <functional>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace velmoranth_core::util::json {

// The reader of a Field that stores what `read` gives into `target`.
template <typename T, typename Read>
std::function<Status(const Value&)> into(T& target, Read read) {
  return [&target, read](const Value& value) -> Status {
    VM_TRY(target, read(value));
    return {};
  };
}

// A JSON array whose elements `read_one` decodes, in order; the first bad element fails the whole list.
template <typename T>
Result<std::vector<T>> decode_list(const Value& value, Result<T> (*read_one)(const Value&)) {
  if (value.type() != Type::Array) return invalid_type(value, "a sequence");
  std::vector<T> list;
  for (const auto& element : value.items()) {
    VM_TRY(T decoded, read_one(element));
    list.push_back(std::move(decoded));
  }
  return list;
}

}  // namespace velmoranth_core::util::json
