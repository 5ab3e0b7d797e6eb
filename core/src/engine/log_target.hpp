#pragma once

#include <string_view>

namespace velmoranth_core::engine {

inline constexpr std::string_view log_target = "velmoranth_core::engine";
// The steps of a copy on its way to the peers and of a picture arriving from one, at debug level: whoever
// reads them stamps each with its time, so a target of their own lets them be read alone.
inline constexpr std::string_view steps_log_target = "velmoranth_core::engine::steps";

}  // namespace velmoranth_core::engine
