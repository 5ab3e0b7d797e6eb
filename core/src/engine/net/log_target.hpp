/*
 * Keeps one log target string for the files that include it.
 */
#pragma once

#include <string_view>

namespace velmoranth_core::engine::net {

inline constexpr std::string_view log_target = "velmoranth_core::engine::net";

}  // namespace velmoranth_core::engine::net
