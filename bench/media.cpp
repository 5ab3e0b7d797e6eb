// Image work on the capture and receive paths: decoding a 12-megapixel camera picture in each common file
// layout and making its thumbnail, and fingerprinting a raw 4K screenshot, each beside the bare library or
// memory pass it builds on; the libraries decode into RGBA as ours does. The program counts its heap (it
// links the tests' counting allocator, which costs both sides of every comparison alike) to report each
// decoder's peak memory against the decoded picture's size.
#include <benchmark/benchmark.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "media/fingerprint.hpp"
#include "media/image_decode.hpp"
#include "media/png_encode.hpp"
#include "media/thumbnail.hpp"
#include "side_by_side.hpp"
#include "support/allocation_counter.hpp"

namespace media = velmoranth_core::media;

namespace {

// Smooth gradients with a little sensor-like noise, so that neither codec meets an unrealistically easy
// picture.
media::RgbaImage photo_like(std::uint32_t width, std::uint32_t height) {
  media::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint32_t noise = 2463534242u;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      const int jitter = static_cast<int>(noise & 7) - 4;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / width) + jitter, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + jitter, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((x + y) % 256) + jitter, 0, 255));
      p[3] = 255;
    }
  }
  return image;
}

std::vector<std::uint8_t> encode_jpeg(const media::RgbaImage& image, int quality, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.in_color_space = JCS_EXT_RGBA;
  info.input_components = 4;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(image.pixels.data() + std::size_t{info.next_scanline} * image.width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<std::uint8_t> encode_webp(const media::RgbaImage& image, bool lossless) {
  std::uint8_t* encoded = nullptr;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGBA(image.pixels.data(), width, height, width * 4, &encoded)
               : WebPEncodeRGBA(image.pixels.data(), width, height, width * 4, 90, &encoded);
  std::vector<std::uint8_t> out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// LZW-compressed RGB in strips of libtiff's default size, as most programs write a TIFF.
std::vector<std::uint8_t> encode_tiff(const media::RgbaImage& image) {
  const auto path =
      std::filesystem::temp_directory_path() / ("velmoranth-bench-" + std::to_string(::getpid()) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  std::vector<std::uint8_t> row(std::size_t{image.width} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::copy_n(image.pixels.data() + (std::size_t{y} * image.width + x) * 4, 3, row.data() + x * 3);
    }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return out;
}

const media::RgbaImage& camera_picture() {
  static const media::RgbaImage image = photo_like(4000, 3000);
  return image;
}

enum Format : int { Jpeg, ProgressiveJpeg, Png, LossyWebp, LosslessWebp, Tiff };

const char* format_label(Format format) {
  constexpr const char* labels[] = {"jpeg", "progressive jpeg", "png", "lossy webp", "lossless webp", "tiff"};
  return labels[format];
}

std::vector<std::uint8_t> encode(Format format) {
  switch (format) {
    case Jpeg: return encode_jpeg(camera_picture(), 90, false);
    case ProgressiveJpeg: return encode_jpeg(camera_picture(), 90, true);
    case Png: return media::encode_png(camera_picture()).value();
    case LossyWebp: return encode_webp(camera_picture(), false);
    case LosslessWebp: return encode_webp(camera_picture(), true);
    case Tiff: return encode_tiff(camera_picture());
  }
  return {};
}

const std::vector<std::uint8_t>& file_of(std::int64_t format) {
  static std::vector<std::uint8_t> files[Tiff + 1];
  auto& file = files[format];
  if (file.empty()) file = encode(static_cast<Format>(format));
  return file;
}

std::filesystem::path thumbnail_target() {
  return std::filesystem::temp_directory_path() /
         ("velmoranth-bench-" + std::to_string(::getpid()) + ".thumb.png");
}

void BM_Decode12MP(benchmark::State& state) {
  const auto& file = file_of(state.range(0));
  state.SetLabel(format_label(static_cast<Format>(state.range(0))));
  for (auto _ : state) {
    auto image = media::decode_image(file);
    if (!image.ok()) state.SkipWithError(image.error().full().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Decode12MP)->DenseRange(Jpeg, Tiff)->Unit(benchmark::kMillisecond);

void BM_DecodeAndThumbnail12MP(benchmark::State& state) {
  const auto& file = file_of(state.range(0));
  state.SetLabel(format_label(static_cast<Format>(state.range(0))));
  const auto target = thumbnail_target();
  for (auto _ : state) {
    const auto size = media::write_thumbnail(file, target);
    if (!size.ok()) state.SkipWithError(size.error().full().c_str());
  }
  std::filesystem::remove(target);
}
BENCHMARK(BM_DecodeAndThumbnail12MP)->Arg(Jpeg)->Arg(Png)->Unit(benchmark::kMillisecond);

// The libraries alone, each decoding into RGBA as ours does.
void reference_jpeg_to_rgba(const std::vector<std::uint8_t>& file, std::uint8_t* pixels) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + std::size_t{info.output_scanline} * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

void reference_png_to_rgba(const std::vector<std::uint8_t>& file, std::uint8_t* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, file.data(), file.size());
  image.format = PNG_FORMAT_RGBA;
  png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
}

void reference_webp_to_rgba(const std::vector<std::uint8_t>& file, std::uint8_t* pixels) {
  WebPDecodeRGBAInto(file.data(), file.size(), pixels, std::size_t{4000} * 3000 * 4, 4000 * 4);
}

constexpr std::size_t decoded_size = std::size_t{4000} * 3000 * 4;

// The reference decoding of `format` (not TIFF) into a new RGBA buffer, as a caller that keeps the picture
// needs (a fresh 48 MB buffer costs its page faults every time).
void reference_decode(Format format, const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> pixels(decoded_size);
  if (format == Jpeg || format == ProgressiveJpeg) {
    reference_jpeg_to_rgba(file, pixels.data());
  } else if (format == Png) {
    reference_png_to_rgba(file, pixels.data());
  } else {
    reference_webp_to_rgba(file, pixels.data());
  }
  benchmark::DoNotOptimize(pixels.data());
}

const char* reference_label(Format format) {
  if (format == Jpeg || format == ProgressiveJpeg) return ": libjpeg into RGBA";
  return format == Png ? ": libpng simplified API into RGBA" : ": libwebp into RGBA";
}

// Ours against the library alone, for the formats that have one: after a warm-up, rounds in ABBA order,
// each decoding counted through the replaced allocator (which costs both alike). Prints the median of the
// per-round time ratios (ours over the reference's) with their spread, and the most heap memory each decoder
// held at once over the size of the decoded RGBA picture: 1.0 is the picture alone.
void BM_DecodeAgainstReference12MP(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const auto& file = file_of(format);
  state.SetLabel(std::string(format_label(format)) + reference_label(format));
  std::uint64_t our_peak = 0;
  std::uint64_t reference_peak = 0;
  bool failed = false;
  const auto timed = [](std::uint64_t& peak, auto&& decode) {
    velmoranth_test::AllocationCounter counter;
    const auto start = std::chrono::steady_clock::now();
    decode();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, counter.peak());
    return seconds;
  };
  const auto ours = [&] {
    return timed(our_peak, [&] {
      auto image = media::decode_image(file);
      failed = failed || !image.ok();
      benchmark::DoNotOptimize(image);
    });
  };
  const auto reference = [&] { return timed(reference_peak, [&] { reference_decode(format, file); }); };
  const velmoranth_bench::Rounds rounds = velmoranth_bench::interleaved_rounds(state, ours, reference);
  if (failed) state.SkipWithError("decoding failed");
  const auto ratio = velmoranth_bench::spread_of(rounds.ours_over_reference());
  const double our_memory = static_cast<double>(our_peak) / decoded_size;
  const double reference_memory = static_cast<double>(reference_peak) / decoded_size;
  state.counters["ratio"] = ratio.median;
  state.counters["ours_peak_x"] = our_memory;
  state.counters["reference_peak_x"] = reference_memory;
  std::printf(
      "decode 12 MP %s, %zu rounds: our time over the library's median %.3f (%.3f-%.3f); peak heap "
      "over the decoded size: ours %.2fx, library %.2fx\n",
      format_label(format), rounds.ours.size(), ratio.median, ratio.low, ratio.high, our_memory,
      reference_memory);
}
BENCHMARK(BM_DecodeAgainstReference12MP)
    ->DenseRange(Jpeg, LosslessWebp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

// TIFF has no reference here: its peak memory alone.
void BM_PeakMemoryDecodeTiff12MP(benchmark::State& state) {
  const auto& file = file_of(Tiff);
  double peak = 0;
  for (auto _ : state) {
    velmoranth_test::AllocationCounter counter;
    auto image = media::decode_image(file);
    if (!image.ok()) state.SkipWithError(image.error().full().c_str());
    benchmark::DoNotOptimize(image);
    peak = static_cast<double>(counter.peak()) / decoded_size;
  }
  state.counters["ours_peak_x"] = peak;
  std::printf("decode 12 MP tiff: peak heap %.2fx the decoded size\n", peak);
}
BENCHMARK(BM_PeakMemoryDecodeTiff12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

const media::ClipImage& screenshot_4k() {
  static const media::ClipImage image = photo_like(3840, 2160);
  return image;
}

void BM_Fingerprint4K(benchmark::State& state) {
  const auto& image = screenshot_4k();
  for (auto _ : state) benchmark::DoNotOptimize(media::image_fingerprint(image));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3840 * 2160 * 4);
}
BENCHMARK(BM_Fingerprint4K)->Unit(benchmark::kMillisecond);

// One plain pass over the same buffer: the floor any fingerprint that reads every pixel has.
void BM_ReferenceSumBytes4K(benchmark::State& state) {
  const auto& pixels = std::get<media::RgbaImage>(screenshot_4k()).pixels;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::accumulate(pixels.begin(), pixels.end(), std::uint64_t{0}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_ReferenceSumBytes4K)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
