#pragma once

// Glue between the records of this module and the typed JSON decoding helpers: one field bound to the member
// it fills and the reader that checks its value.

#include <string_view>
#include <utility>

#include "util/json.hpp"

namespace velmoranth_core::protocol {

template <typename T, typename Reader>
util::json::Field bind_field(std::string_view name, bool required, T& target, Reader read) {
  return {name, required, [&target, read](const util::json::Value& value) -> util::Status {
            auto decoded = read(value);
            if (!decoded) return std::move(decoded).error();
            target = std::move(decoded).value();
            return {};
          }};
}

}  // namespace velmoranth_core::protocol
