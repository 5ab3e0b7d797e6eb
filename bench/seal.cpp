// Sealing and opening 256 KiB file chunks against raw EVP AES-256-GCM on the same buffers: the ceiling that
// framing and nonce drawing may cost little of. Each iteration runs one operation of ours and one raw
// operation back to back (in alternating order) and times each, so that other work on the machine falls on
// both sides alike; the ratio is raw time over our time, 1.0 meaning no cost at all. Google Benchmark's own
// estimation runs warm both up; 7 repetitions give the median and the spread. Sealing runs twice: with the
// nonce source frames use, and with a call into the system generator per nonce beside it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "platform/random.hpp"
#include "platform/random_block.hpp"

namespace {

using namespace velmoranth_core;
using Clock = std::chrono::steady_clock;

constexpr std::size_t chunk_size = 262'144;
const std::string aad =
    crypto::chunk_aad("6f1c2a9e-5b7d-4c3e-9a1f-2d8e7b6c5a40", "0b9d8c7e-1f2a-4b3c-8d4e-5f6a7b8c9d0e", 7);

const std::vector<std::uint8_t>& session_key() {
  static const std::vector<std::uint8_t> key(32, 0x42);
  return key;
}

const std::vector<std::uint8_t>& chunk() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(chunk_size);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 17);
    return out;
  }();
  return bytes;
}

// The reference: one context keyed once, a fixed nonce, output into a buffer that already exists.
struct RawGcm {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  std::uint8_t nonce[12] = {};

  RawGcm() { EVP_CipherInit_ex2(context, EVP_aes_256_gcm(), session_key().data(), nullptr, 1, nullptr); }
  ~RawGcm() { EVP_CIPHER_CTX_free(context); }

  void seal(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::uint8_t* tag) {
    int written = 0;
    EVP_CipherInit_ex2(context, nullptr, nullptr, nonce, 1, nullptr);
    EVP_CipherUpdate(context, nullptr, &written, reinterpret_cast<const std::uint8_t*>(aad.data()),
                     static_cast<int>(aad.size()));
    EVP_CipherUpdate(context, out, &written, in, static_cast<int>(size));
    EVP_CipherFinal_ex(context, out + size, &written);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, tag);
  }

  bool open_in_place(std::uint8_t* text, std::size_t size, std::uint8_t* tag) {
    int written = 0;
    EVP_CipherInit_ex2(context, nullptr, nullptr, nonce, 0, nullptr);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    EVP_CipherUpdate(context, nullptr, &written, reinterpret_cast<const std::uint8_t*>(aad.data()),
                     static_cast<int>(aad.size()));
    EVP_CipherUpdate(context, text, &written, text, static_cast<int>(size));
    return EVP_CipherFinal_ex(context, text + size, &written) == 1;
  }
};

// Times `ours` and `raw` once per iteration each; `prepare_*` run untimed before them.
template <typename PrepareOurs, typename Ours, typename PrepareRaw, typename Raw>
void side_by_side(benchmark::State& state, PrepareOurs prepare_ours, Ours ours, PrepareRaw prepare_raw,
                  Raw raw) {
  Clock::duration ours_time{};
  Clock::duration raw_time{};
  auto time_ours = [&] {
    prepare_ours();
    const auto start = Clock::now();
    ours();
    ours_time += Clock::now() - start;
  };
  auto time_raw = [&] {
    prepare_raw();
    const auto start = Clock::now();
    raw();
    raw_time += Clock::now() - start;
  };
  bool ours_first = true;
  for (auto _ : state) {
    if (ours_first) {
      time_ours();
      time_raw();
    } else {
      time_raw();
      time_ours();
    }
    ours_first = !ours_first;
  }
  const double bytes = static_cast<double>(state.iterations()) * chunk_size;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["ours_GBps"] = bytes / seconds(ours_time) / 1e9;
  state.counters["raw_GBps"] = bytes / seconds(raw_time) / 1e9;
  state.counters["ratio"] = seconds(raw_time) / seconds(ours_time);
}

// Ours as a transfer seals its chunks: one context for the run, each frame into the buffer of a frame
// already written, each with its nonce from `random`.
void seal_against_raw(benchmark::State& state, platform::RandomSource& random) {
  const auto cipher = std::move(crypto::session_cipher_from_key(session_key())).value();
  crypto::FrameContext context(*cipher);
  crypto::SealedFrame frame;
  RawGcm gcm;
  std::vector<std::uint8_t> raw_out(chunk_size);
  std::uint8_t tag[16];
  side_by_side(
      state, [] {},
      [&] {
        context.seal(aad, chunk(), frame, random);
        benchmark::DoNotOptimize(frame.data());
      },
      [] {},
      [&] {
        gcm.seal(chunk().data(), chunk_size, raw_out.data(), tag);
        benchmark::DoNotOptimize(raw_out.data());
      });
}

// Nonces as frames take them: from the system's generator a block at a time.
void BM_SealAgainstRaw(benchmark::State& state) { seal_against_raw(state, platform::nonce_random()); }

// The same with a call into the system's generator for every nonce, to show what the blocks save.
void BM_SealWithSystemCallNonceAgainstRaw(benchmark::State& state) {
  seal_against_raw(state, platform::system_random());
}

// Opening consumes the received body, so before each opening the body is copied back in, untimed, for the
// reference as well. Ours opens where the body lies, as a transfer does.
void BM_OpenAgainstRaw(benchmark::State& state) {
  const auto cipher = std::move(crypto::session_cipher_from_key(session_key())).value();
  crypto::FrameContext context(*cipher);
  const auto frame = crypto::seal_frame(*cipher, aad, chunk());
  const std::vector<std::uint8_t> received(frame.begin() + 4, frame.end());
  std::vector<std::uint8_t> body = received;
  RawGcm gcm;
  std::vector<std::uint8_t> raw_received(chunk_size + 28);
  gcm.seal(chunk().data(), chunk_size, raw_received.data() + 12, raw_received.data() + 12 + chunk_size);
  std::vector<std::uint8_t> raw_body = raw_received;
  side_by_side(
      state, [&] { body.assign(received.begin(), received.end()); },
      [&] {
        const auto opened = context.open(aad, body);
        if (!opened) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(body.data());
      },
      [&] { raw_body.assign(raw_received.begin(), raw_received.end()); },
      [&] {
        if (!gcm.open_in_place(raw_body.data() + 12, chunk_size, raw_body.data() + 12 + chunk_size)) {
          state.SkipWithError("open failed");
        }
        benchmark::DoNotOptimize(raw_body.data());
      });
}

// Keeps the median ratio over the repetitions of each benchmark, and its lowest and highest, for the
// summary that main prints.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (run.run_type == Run::RT_Aggregate && !run.error_occurred && ratio != run.counters.end()) {
        ratios_[run.run_name.function_name][run.aggregate_name] = ratio->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratio(const char* label, const std::string& name) const {
    const auto found = ratios_.find(name);
    if (found == ratios_.end()) return;
    const auto& by = found->second;
    std::printf("%s: %.3f of raw AES-256-GCM (median; spread %.3f-%.3f; target >= 0.97)\n", label,
                by.at("median"), by.at("min"), by.at("max"));
  }

 private:
  std::map<std::string, std::map<std::string, double>> ratios_;
};

double lowest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double highest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

}  // namespace

BENCHMARK(BM_SealAgainstRaw)->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);
BENCHMARK(BM_SealWithSystemCallNonceAgainstRaw)
    ->ComputeStatistics("min", lowest)
    ->ComputeStatistics("max", highest);
BENCHMARK(BM_OpenAgainstRaw)->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);

int main(int argc, char** argv) {
  // Defaults for a steady figure; flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  char min_time[] = "--benchmark_min_time=0.5";
  args.insert(args.begin() + 1, {repetitions, aggregates, min_time});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("seal", "BM_SealAgainstRaw");
  reporter.print_ratio("seal, a system call per nonce", "BM_SealWithSystemCallNonceAgainstRaw");
  reporter.print_ratio("open", "BM_OpenAgainstRaw");
  benchmark::Shutdown();
  return 0;
}
