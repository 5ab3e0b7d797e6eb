// Copy-to-peer-clipboard latency: two engines in one process on loopback, each with the real watcher on the
// real clock. For each of a few hundred distinct texts, and then for each of a couple of hundred distinct
// 1920 × 1080 PNG pictures of about 1 MB, the time from the copy on A's clipboard to the write on B's
// clipboard, as p50 and p99. Twice: with the in-process clipboards (the watcher polls every 40 ms), and with
// the X11 clipboards of two private Xvfb servers, as the program runs: there the watcher waits for the
// server's notice, the copy is xclip's offer that A reads through the server, and B's write makes it the
// owner of its server's clipboard. The references, in the same run: the texts for the pictures, and for both
// the time from the copy to A's own history entry (noticing the copy and the ingestion, no network), which
// shows what the peer path adds on top of noticing the copy at all.
// The engine's step lines along the way are stamped as they come, so each picture's path is also given step
// by step (the median time of each step's line after the copy).
// Targets: pictures p50 at most 70 ms and p99 at most 150 ms on the X11 clipboards; texts with the polling
// clipboards at most 50 ms (the poll plus 10 ms).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "clipboard/clipboard_backend.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/log_target.hpp"
#include "loopback/change_signal.hpp"
#include "loopback/loopback_device.hpp"
#include "media/png_encode.hpp"
#include "platform/in_process_clipboard.hpp"
#include "platform/system_clipboard.hpp"
#include "support/x_session.hpp"
#include "util/log.hpp"

namespace {

namespace vm = velmoranth_core;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

double percentile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// Every line of the engine's steps with the time it came.
class TraceSink final : public vm::util::LogSink {
 public:
  struct Line {
    Clock::time_point at;
    std::string message;
  };

  bool enabled(vm::util::LogLevel level, std::string_view target) const override {
    return level <= vm::util::LogLevel::Debug && target == vm::engine::steps_log_target;
  }
  void write(vm::util::LogLevel, std::string_view, std::string_view message) override {
    const auto at = Clock::now();
    std::lock_guard lock(mutex_);
    lines_.push_back({at, std::string(message)});
  }
  std::vector<Line> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// A picture shaped like a screenshot: large flat areas whose colours differ from picture to picture (so that
// no two pictures share a fingerprint), with fine noise in a part of its rows, about 1 MB as PNG.
std::vector<std::uint8_t> screenshot_like_png(std::mt19937& random) {
  constexpr std::uint32_t width = 1920;
  constexpr std::uint32_t height = 1080;
  std::uniform_int_distribution<int> level(0, 255);
  std::uniform_int_distribution<int> noise(0, 15);
  std::uint8_t block_colours[8][9][3];
  for (auto& row : block_colours)
    for (auto& block : row)
      for (auto& channel : block) channel = static_cast<std::uint8_t>(level(random));
  vm::media::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const bool noisy = (y / 8) % 5 == 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* colour = block_colours[y * 8 / height][x * 9 / width];
      std::uint8_t* pixel = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<std::uint8_t>(colour[c] ^ (noisy ? noise(random) : 0));
      pixel[3] = 255;
    }
  }
  auto png = vm::media::encode_png(image);
  if (!png) std::abort();
  return std::move(*png);
}

struct Copies {
  std::vector<double> toPeer;
  std::vector<double> toOwnHistory;
  // Each step's line, by its text: the times after the copy at which it came, and the texts in the order
  // they first came.
  std::map<std::string, std::vector<double>> steps;
  std::vector<std::string> stepOrder;
  std::size_t bytes = 0;
};

// How another program copies a clip on A; returns once the copy is there.
using CopyOnA = std::function<void(const vm::clipboard::CapturedClip&)>;

bool copy_and_wait(velmoranth_e2e::ChangeSignal& signal, const CopyOnA& copy,
                   velmoranth_e2e::LoopbackDevice& a, velmoranth_e2e::LoopbackDevice& b, TraceSink& trace,
                   const vm::clipboard::CapturedClip& clip, Copies& copies) {
  const std::string hash = vm::clipboard::clip_content_hash(clip);
  const std::size_t writes_before = b.clipboard->write_count();
  trace.take();
  // Timed from when the other program's copy is there: making its offer is that program's work, not ours.
  copy(clip);
  const auto copied_at = Clock::now();
  std::optional<Clock::time_point> in_history;
  const bool arrived = signal.wait_for(
      [&] {
        if (!in_history) {
          const auto history = a.history();
          if (!history.empty() && history.front().hash == hash) in_history = Clock::now();
        }
        return b.clipboard->write_count() > writes_before;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(1));
  if (!arrived) return false;
  copies.toPeer.push_back(Millis(*b.clipboard->last_write_at() - copied_at).count());
  if (in_history) copies.toOwnHistory.push_back(Millis(*in_history - copied_at).count());
  // The receiver's last steps come after its clipboard write; they are waited for, briefly.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::map<std::string, bool> seen;
  for (const auto& line : trace.take()) {
    if (seen[line.message]) continue;
    seen[line.message] = true;
    if (!copies.steps.contains(line.message)) copies.stepOrder.push_back(line.message);
    copies.steps[line.message].push_back(Millis(line.at - copied_at).count());
  }
  return true;
}

void report(const char* what, const Copies& copies) {
  std::printf("%s, %zu copies:\n", what, copies.toPeer.size());
  std::printf("  copy on A to the write on B's clipboard: p50 %.2f ms  p99 %.2f ms\n",
              percentile(copies.toPeer, 0.50), percentile(copies.toPeer, 0.99));
  std::printf("  copy on A to A's own history entry:      p50 %.2f ms  p99 %.2f ms\n",
              percentile(copies.toOwnHistory, 0.50), percentile(copies.toOwnHistory, 0.99));
}

struct Pair {
  const char* name;
  std::shared_ptr<vm::clipboard::ClipboardBackend> a;
  std::shared_ptr<vm::clipboard::ClipboardBackend> b;
  std::function<CopyOnA(velmoranth_e2e::LoopbackDevice& a)> copier;
};

// Returns the p50 of the pictures to B, or nothing when a step failed.
std::optional<double> measure(const Pair& pair, int texts, int pictures, TraceSink& trace) {
  velmoranth_e2e::ChangeSignal signal;
  velmoranth_e2e::LoopbackDevice a(signal, "Device A", {.clipboard = pair.a});
  velmoranth_e2e::LoopbackDevice b(signal, "Device B", {.clipboard = pair.b});
  if (auto paired = velmoranth_e2e::pair_devices(signal, a, b); !paired) {
    std::fprintf(stderr, "pairing failed: %s\n", paired.error().full().c_str());
    return std::nullopt;
  }
  const CopyOnA copy = pair.copier(a);

  // Each copy waits a random part of the watcher's poll interval first: copied right after the last
  // arrival, every copy would fall at the same point of the poll grid and measure that point only.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> phase_us(0, 39'999);
  Copies text_copies;
  for (int i = 0; i < texts; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    if (!copy_and_wait(signal, copy, a, b, trace,
                       vm::clipboard::TextClip{"latency probe " + std::to_string(i)}, text_copies)) {
      std::fprintf(stderr, "text %d never reached B\n", i);
      return std::nullopt;
    }
  }
  Copies picture_copies;
  for (int i = 0; i < pictures; ++i) {
    auto png = screenshot_like_png(random);
    picture_copies.bytes += png.size();
    const vm::clipboard::CapturedClip clip =
        vm::clipboard::ImageClip{vm::media::EncodedImage{"image/png", std::move(png)}};
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    if (!copy_and_wait(signal, copy, a, b, trace, clip, picture_copies)) {
      std::fprintf(stderr, "picture %d never reached B\n", i);
      return std::nullopt;
    }
  }

  std::printf("%s\n", pair.name);
  report("distinct texts", text_copies);
  std::printf("1920 x 1080 PNG pictures of %.0f KB on average:\n",
              static_cast<double>(picture_copies.bytes) / 1024.0 / std::max(pictures, 1));
  report("pictures", picture_copies);
  std::printf("  each step's line after the copy, median (and p99), for the lines of most copies:\n");
  for (const auto& step : picture_copies.stepOrder) {
    const auto& times = picture_copies.steps.at(step);
    if (2 * times.size() < picture_copies.toPeer.size()) continue;  // a line of a pairing step, say
    std::printf("    %-34s %7.2f ms (%7.2f)  in %zu copies\n", step.c_str(), percentile(times, 0.5),
                percentile(times, 0.99), times.size());
  }
  const double text_p50 = percentile(text_copies.toPeer, 0.50);
  const double picture_p50 = percentile(picture_copies.toPeer, 0.50);
  std::printf("  ratio of the p50s to B, pictures over texts: %.2f\n", picture_p50 / text_p50);
  std::printf("  ratio of the p50s, texts to B over A's own history: %.2f\n\n",
              text_p50 / percentile(text_copies.toOwnHistory, 0.50));
  return picture_p50;
}

// What xclip offers for a clip: one target with the clip's bytes.
std::pair<std::string, velmoranth_test::Bytes> xclip_offer(const vm::clipboard::CapturedClip& clip) {
  if (const auto* text = std::get_if<vm::clipboard::TextClip>(&clip))
    return {"UTF8_STRING", velmoranth_test::bytes_of(text->text)};
  // The bench copies its pictures encoded.
  const auto& image = std::get<vm::media::EncodedImage>(std::get<vm::clipboard::ImageClip>(clip).image);
  return {image.mime, image.bytes};
}

}  // namespace

int main(int argc, char** argv) {
  // At least one of each: a percentile of no copies is no figure.
  const int texts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int pictures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  TraceSink trace;
  vm::util::set_log_sink(&trace);

  const Pair polling{"in-process clipboards, the watcher polling every 40 ms:",
                     std::make_shared<velmoranth_desktop_lib::platform::InProcessClipboard>(),
                     std::make_shared<velmoranth_desktop_lib::platform::InProcessClipboard>(),
                     [](velmoranth_e2e::LoopbackDevice& a) -> CopyOnA {
                       return [&a](const vm::clipboard::CapturedClip& clip) { a.clipboard->copy(clip); };
                     }};
  const auto polled = measure(polling, texts, pictures, trace);

  velmoranth_test::XSession display_a;
  velmoranth_test::Xvfb display_b;
  namespace desktop = velmoranth_desktop_lib::platform;
  const Pair x11{"X11 clipboards of two Xvfb servers, the watcher waiting for the server's notice:",
                 desktop::make_system_clipboard({.display = display_a.display(), .limits = {}}),
                 desktop::make_system_clipboard({.display = display_b.display(), .limits = {}}),
                 [&display_a](velmoranth_e2e::LoopbackDevice&) -> CopyOnA {
                   return [&display_a](const vm::clipboard::CapturedClip& clip) {
                     const auto [target, bytes] = xclip_offer(clip);
                     display_a.copy_with_xclip(target, bytes);
                   };
                 }};
  const auto noticed = measure(x11, texts, pictures, trace);
  vm::util::set_log_sink(nullptr);
  if (!polled || !noticed) return 1;
  std::printf(
      "pictures to B, p50 with the X11 clipboards over the polling ones: %.2f  (targets on X11: "
      "pictures p50 <= 70 ms, p99 <= 150 ms)\n",
      *noticed / *polled);
  return 0;
}
