/*
 * Loads an icon resource and turns it into RGBA pixels through GDI. The icon is split into a
 * colour and a mask bitmap, read_pixels copies them out as 32-bit pixels, and the alpha is settled
 * before the channels are reordered. One IconParts gathers the handles as they are acquired, so
 * each early return releases just what exists by then.
 */
#include "platform/windows/default_window_icon.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/windows/last_error.hpp"

namespace velmoranth_desktop_lib::platform::windows {

using velmoranth_core::media::RgbaImage;
using velmoranth_core::platform::windows::last_error;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;

namespace {

// Releases what an icon load acquired, on every way out.
struct IconParts {
  HICON icon = nullptr;
  ICONINFO info{};
  HDC context = nullptr;
  ~IconParts() {
    // GetIconInfo creates new bitmaps that the caller owns, so they are deleted separately from
    // the icon.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (icon != nullptr) DestroyIcon(icon);
    if (context != nullptr) DeleteDC(context);
  }
};

// The bitmap as 32-bit pixels, top-down, at the icon's size.
bool read_pixels(HDC context, HBITMAP bitmap, IconSize size, std::vector<std::uint8_t>& pixels) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size.width;
  // A negative height asks for rows from the top down; a positive one would give the picture
  // upside down.
  format.bmiHeader.biHeight = -size.height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // A 32 by 32 icon takes 4096 bytes. Rows of 32-bit pixels need no padding.
  pixels.assign(static_cast<std::size_t>(size.width) * size.height * 4, 0);
  // GetDIBits returns the number of rows copied, so a partial copy counts as a failure too.
  return GetDIBits(context, bitmap, 0, static_cast<UINT>(size.height), pixels.data(), &format,
                   DIB_RGB_COLORS) == size.height;
}

}  // namespace

IconSize icon_size_from_metrics(int width, int height) {
  // Each side is judged alone: 0 by 48 becomes 32 by 48.
  return {width < 1 ? 32 : width, height < 1 ? 32 : height};
}

Result<RgbaImage> load_icon_resource(HMODULE module, int resource, IconSize size) {
  IconParts parts;
  // Without LR_SHARED the icon belongs to this call and has to be destroyed. LoadImageW scales it
  // to the requested size, which the pixel reads below rely on.
  parts.icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, size.width, size.height, LR_DEFAULTCOLOR));
  if (parts.icon == nullptr) return last_error("cannot load the icon resource");
  if (!GetIconInfo(parts.icon, &parts.info)) return last_error("cannot read the icon");
  if (parts.info.hbmColor == nullptr)
    return Error(ErrorKind::InvalidData, "monochrome icons are not supported");
  parts.context = CreateCompatibleDC(nullptr);
  if (parts.context == nullptr) return last_error("cannot read the icon's bitmaps");

  std::vector<std::uint8_t> pixels;
  if (!read_pixels(parts.context, parts.info.hbmColor, size, pixels))
    return last_error("cannot read the icon's colours");
  bool has_alpha = false;
  // Alpha is the fourth byte of each pixel, and one non-zero value settles the question. If all
  // are zero, using them would make the whole icon invisible.
  for (std::size_t at = 3; at < pixels.size() && !has_alpha; at += 4) has_alpha = pixels[at] != 0;
  if (!has_alpha) {
    std::vector<std::uint8_t> mask;
    if (!read_pixels(parts.context, parts.info.hbmMask, size, mask))
      return last_error("cannot read the icon's mask");
    // Read as 32-bit pixels, the mask is black or white, so its first colour byte is enough.
    for (std::size_t at = 0; at < pixels.size(); at += 4) pixels[at + 3] = mask[at] == 0 ? 255 : 0;
  }
  // Blue-green-red-alpha to red-green-blue-alpha.
  for (std::size_t at = 0; at < pixels.size(); at += 4) std::swap(pixels[at], pixels[at + 2]);
  return RgbaImage{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                   std::move(pixels)};
}

Result<RgbaImage> load_default_window_icon() {
  // A null name means the executable of the process, not a library it has loaded.
  HMODULE program = GetModuleHandleW(nullptr);
  if (program == nullptr) return last_error("cannot find the running program");
  return load_icon_resource(program, application_icon_resource,
                            icon_size_from_metrics(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
}

}  // namespace velmoranth_desktop_lib::platform::windows
