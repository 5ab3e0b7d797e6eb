/*
 * Trimming comes before cutting, so leading white space takes up none of the 64 characters.
 */
#include "engine/devices/device_name.hpp"

#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::engine {

std::string kept_device_name(std::string_view name) {
  return std::string(util::cut_scalars(util::trim_white_space(name), max_device_name_chars));
}

}  // namespace velmoranth_core::engine
