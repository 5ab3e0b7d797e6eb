#pragma once

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::config {

// The default window icon of the Linux program: the 256-pixel application icon compiled into it.
velmoranth_core::util::Result<velmoranth_core::media::RgbaImage> load_embedded_window_icon();

}  // namespace velmoranth_desktop_lib::config
