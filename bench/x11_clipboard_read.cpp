// Reading a 20 MB PNG that another program (xclip) offers on CLIPBOARD, through our X11 backend, against
// `xclip -o -t image/png` reading the same offer in the same run. Both run on a private Xvfb.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "media/png_encode.hpp"
#include "platform/x11/x11_clipboard.hpp"
#include "support/x_session.hpp"

namespace {

namespace media = velmoranth_core::media;
namespace x11 = velmoranth_desktop_lib::platform::x11;
using velmoranth_test::Bytes;

constexpr std::size_t png_size = 20u * 1024 * 1024;

Bytes noise_png(std::size_t size) {
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(size) / 4)) + 1;
  media::RgbaImage image{side, side, Bytes(std::size_t{side} * side * 4)};
  std::minstd_rand random(7);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return *media::encode_png(image);
}

struct Offered {
  velmoranth_test::XSession session;
  Bytes png = noise_png(png_size);
  std::shared_ptr<x11::X11Clipboard> backend;

  Offered() {
    session.copy_with_xclip("image/png", png);
    backend = std::move(*x11::X11Clipboard::connect(session.display()));
    // The watcher asks is_excluded before each read, which fetches the target list once per change.
    backend->is_excluded();
  }
};

Offered& offered() {
  static Offered instance;
  return instance;
}

void BM_BackendRead(benchmark::State& state) {
  Offered& o = offered();
  for (auto _ : state) {
    auto clip = o.backend->read();
    const auto* image = clip && *clip ? std::get_if<velmoranth_core::clipboard::ImageClip>(&**clip) : nullptr;
    const auto* encoded = image ? std::get_if<media::EncodedImage>(&image->image) : nullptr;
    if (encoded == nullptr || encoded->bytes.size() != o.png.size()) state.SkipWithError("wrong read");
    benchmark::DoNotOptimize(clip);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * o.png.size()));
}

void BM_XclipOutput(benchmark::State& state) {
  Offered& o = offered();
  for (auto _ : state) {
    auto pasted = o.session.paste_with_xclip("image/png");
    if (!pasted || pasted->size() != o.png.size()) state.SkipWithError("wrong paste");
    benchmark::DoNotOptimize(pasted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * o.png.size()));
}

BENCHMARK(BM_BackendRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_XclipOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
