#pragma once

#include <string>

#include "clipboard/captured_clip.hpp"

namespace velmoranth_core::clipboard {

// The identity of a clip's content: SHA-256, as 64 lowercase hexadecimal digits, over a one-byte tag for the
// form and its payload. Peers compare these values, so the bytes hashed are fixed:
//   text       "t", the text
//   rich text  "t", its plain text only (so it matches the same text copied plainly)
//   raw image  "r", width and height as 4-byte big-endian numbers, the RGBA bytes
//   encoded    "e", the file bytes (the MIME text does not count)
//   files      "f", then each path as UTF-8 followed by one zero byte
std::string clip_content_hash(const CapturedClip& clip);

}  // namespace velmoranth_core::clipboard
