/*
 * Defines the log target string for the discovery code.
 */
#pragma once

#include <string_view>

namespace velmoranth_core::discovery {

inline constexpr std::string_view log_target = "velmoranth_core::discovery";

}  // namespace velmoranth_core::discovery
