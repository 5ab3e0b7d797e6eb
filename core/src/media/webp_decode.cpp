#include <webp/decode.h>
#include <webp/demux.h>

#include "media/decoders.hpp"

namespace velmoranth_core::media::detail {

namespace {

struct Demuxer {
  WebPDemuxer* demux;
  ~Demuxer() { WebPDemuxDelete(demux); }
};

struct FrameIterator {
  WebPIterator frame{};
  ~FrameIterator() { WebPDemuxReleaseIterator(&frame); }
};

util::Error webp_error(const char* text) { return util::Error(util::ErrorKind::InvalidData, text); }

util::Error webp_status_error(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return util::Error(util::ErrorKind::Other, "out of memory for the image");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return webp_error("WebP uses a feature that is not supported");
    case VP8_STATUS_NOT_ENOUGH_DATA: return webp_error("WebP data ends early");
    default: return webp_error("WebP frame could not be decoded");
  }
}

// What libwebp allocates beside our buffer for a frame: a lossless frame is decoded whole as 32-bit pixels
// before it is converted; the alpha plane of a lossy frame takes a byte a pixel, and its lossless coding up
// to four more. A lossy frame without alpha is decoded a few rows at a time.
std::uint64_t library_bytes(const WebPBitstreamFeatures& features, std::uint64_t pixels) {
  if (features.format == 2) return pixels * 4;
  return features.has_alpha ? pixels * 5 : 0;
}

}  // namespace

// Still and animated files both go through the demuxer, and only the first frame is decoded, straight into
// our buffer at its place on the canvas. The first frame of an animation is never blended with anything:
// the canvas starts transparent, as the animation decoder starts it.
util::Result<RgbaImage> decode_webp(Bytes bytes, std::uint64_t limit) {
  const WebPData data{bytes.data(), bytes.size()};
  Demuxer demuxer{WebPDemux(&data)};
  if (demuxer.demux == nullptr) return webp_error("invalid WebP data");
  const std::uint32_t width = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_HEIGHT);
  if (width == 0 || height == 0) return webp_error("WebP canvas has no pixels");
  FrameIterator iterator;
  if (!WebPDemuxGetFrame(demuxer.demux, 1, &iterator.frame)) return webp_error("WebP holds no frame");
  const WebPIterator& frame = iterator.frame;
  if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
      static_cast<std::uint64_t>(frame.x_offset) + static_cast<std::uint64_t>(frame.width) > width ||
      static_cast<std::uint64_t>(frame.y_offset) + static_cast<std::uint64_t>(frame.height) > height) {
    return webp_error("WebP frame lies outside its canvas");
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return webp_error("WebP decoder version mismatch");
  const VP8StatusCode features = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input);
  if (features != VP8_STATUS_OK) return webp_status_error(features);
  const std::uint64_t frame_pixels =
      std::uint64_t{static_cast<std::uint32_t>(frame.width)} * static_cast<std::uint32_t>(frame.height);
  VM_TRY(const std::size_t size,
         rgba_buffer_size(width, height, limit, library_bytes(config.input, frame_pixels)));

  RgbaImage image{width, height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  const std::size_t stride = std::size_t{width} * 4;
  const std::size_t start =
      static_cast<std::size_t>(frame.y_offset) * stride + static_cast<std::size_t>(frame.x_offset) * 4;
  config.options.use_threads = 0;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data() + start;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = size - start;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return webp_status_error(status);
  return image;
}

}  // namespace velmoranth_core::media::detail
