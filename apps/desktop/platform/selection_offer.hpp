#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

using Bytes = std::vector<std::uint8_t>;

struct OfferedTarget {
  std::string name;
  Bytes bytes;
};

// What one write puts on the clipboard: each target another program may ask for, with its bytes, in the
// order they are listed to it. TARGETS and TIMESTAMP are answered beside these and are not part of it.
struct SelectionOffer {
  std::vector<OfferedTarget> targets;

  const OfferedTarget* find(std::string_view name) const;
};

// The offer for a clip. Text: UTF8_STRING, text/plain;charset=utf-8 and, when Latin-1 can hold it, STRING;
// rich text adds its html as text/html (its rtf is not offered). Image: image/png; an encoded PNG keeps its
// bytes once they are known to decode, so that reading our own write back gives the same content, and any
// other picture is decoded and encoded as PNG. Files: text/uri-list and x-special/gnome-copied-files with the
// resolved paths that exist. Fails with the conversion error for an image that cannot be held as PNG or a
// file list none of whose paths resolve, and with the decoding error for an encoded image that does not
// decode.
velmoranth_core::util::Result<SelectionOffer> make_offer(
    const velmoranth_core::clipboard::CapturedClip& clip);

}  // namespace velmoranth_desktop_lib::platform
