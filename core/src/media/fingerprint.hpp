#pragma once

#include <cstdint>
#include <optional>

#include "media/clip_image.hpp"

namespace velmoranth_core::media {

// A perceptual key of a picture: the difference hash of its 9 × 8 grey shrink and its aspect ratio. Two
// encodings of one picture give close keys, so keys are compared with a tolerance, never for equality.
struct ImageFingerprint {
  std::uint64_t hash = 0;
  float aspect = 0;  // width ÷ max(height, 1) of the full-size image

  friend bool operator==(const ImageFingerprint&, const ImageFingerprint&) = default;
};

// The fingerprint of either form; raw pixels are sampled in place, encoded bytes are decoded by signature
// (the MIME text is ignored). None when the raw buffer is shorter than width × height × 4 bytes or the bytes
// do not decode.
std::optional<ImageFingerprint> image_fingerprint(const ClipImage& image);

}  // namespace velmoranth_core::media
