#pragma once

#include <functional>
#include <vector>

#include "util/json.hpp"

namespace velmoranth_core::store {

// A field reader for util::json::decode_fields that stores what `read` gives into `target`.
template <typename T, typename Read>
std::function<util::Status(const util::json::Value&)> into(T& target, Read read) {
  return [&target, read](const util::json::Value& value) -> util::Status {
    VM_TRY(target, read(value));
    return {};
  };
}

// A JSON array whose elements `read_one` decodes, in order; the first bad element fails the whole list.
template <typename T>
util::Result<std::vector<T>> decode_list(const util::json::Value& value,
                                         util::Result<T> (*read_one)(const util::json::Value&)) {
  if (value.type() != util::json::Type::Array) return util::json::invalid_type(value, "a sequence");
  std::vector<T> list;
  list.reserve(value.items().size());
  for (const auto& element : value.items()) {
    VM_TRY(T decoded, read_one(element));
    list.push_back(std::move(decoded));
  }
  return list;
}

}  // namespace velmoranth_core::store
