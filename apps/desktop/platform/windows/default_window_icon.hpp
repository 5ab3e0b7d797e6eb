#pragma once

#include <windows.h>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The application icon resource of the program.
inline constexpr int application_icon_resource = 32512;

struct IconSize {
  int width = 32;
  int height = 32;
};

// The side of the default window icon from the system's large-icon metrics; a value below 1 becomes 32.
IconSize icon_size_from_metrics(int width, int height);

// Icon resource `resource` of `module` at `size`, in default colours, as RGBA rows top-down. An icon whose
// colour bitmap carries no alpha at all takes its transparency from its mask: opaque where the mask is 0.
// Errors: the system's last error when the icon cannot be loaded, "monochrome icons are not supported"
// for an icon without a colour bitmap.
velmoranth_core::util::Result<velmoranth_core::media::RgbaImage> load_icon_resource(HMODULE module,
                                                                                    int resource,
                                                                                    IconSize size);

// The default window icon: resource 32512 of the running executable at the system's large-icon size.
velmoranth_core::util::Result<velmoranth_core::media::RgbaImage> load_default_window_icon();

}  // namespace velmoranth_desktop_lib::platform::windows
