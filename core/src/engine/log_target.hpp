#pragma once

#include <string_view>

namespace velmoranth_core::engine {

inline constexpr std::string_view log_target = "velmoranth_core::engine";

}  // namespace velmoranth_core::engine
