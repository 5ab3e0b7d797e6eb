#pragma once

// The side files of this module are written and read with the platform's whole-file helpers, and their
// paths given out as UTF-8 text the same way.

#include "platform/path_text.hpp"

namespace velmoranth_core::protocol {

using platform::path_text;

}  // namespace velmoranth_core::protocol
