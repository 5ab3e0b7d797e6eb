#include <webp/demux.h>

#include <cstring>

#include "media/decoders.hpp"

namespace velmoranth_core::media::detail {

namespace {

struct Demuxer {
  WebPDemuxer* demux;
  ~Demuxer() { WebPDemuxDelete(demux); }
};

struct AnimationDecoder {
  WebPAnimDecoder* decoder;
  ~AnimationDecoder() { WebPAnimDecoderDelete(decoder); }
};

util::Error webp_error(const char* text) { return util::Error(util::ErrorKind::InvalidData, text); }

}  // namespace

// Still and animated files both go through the animation decoder: it yields the first frame composed on the
// canvas, where the still-image decoder refuses animations.
util::Result<RgbaImage> decode_webp(Bytes bytes, std::uint64_t limit) {
  const WebPData data{bytes.data(), bytes.size()};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  {
    Demuxer demuxer{WebPDemux(&data)};
    if (demuxer.demux == nullptr) return webp_error("invalid WebP data");
    width = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_WIDTH);
    height = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_HEIGHT);
  }
  if (width == 0 || height == 0) return webp_error("WebP canvas has no pixels");
  // The decoder allocates its canvas as soon as it is made, so the size is checked first.
  VM_TRY(const std::size_t size, rgba_buffer_size(width, height, limit));

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return webp_error("WebP decoder version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  AnimationDecoder decoder{WebPAnimDecoderNew(&data, &options)};
  if (decoder.decoder == nullptr) return webp_error("WebP decoder could not start");
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(decoder.decoder, &info) || info.canvas_width != width ||
      info.canvas_height != height) {
    return webp_error("WebP canvas size is inconsistent");
  }
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.decoder, &canvas, &timestamp))
    return webp_error("WebP frame could not be decoded");

  RgbaImage image{width, height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  std::memcpy(image.pixels.data(), canvas, size);
  return image;
}

}  // namespace velmoranth_core::media::detail
