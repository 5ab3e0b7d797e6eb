// The system random source against OpenSSL's generator, for nonce-sized and key-sized requests.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <vector>

#include "platform/random.hpp"

namespace {

void BM_SystemRandom(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
  auto& source = velmoranth_core::platform::system_random();
  for (auto _ : state) {
    if (!source.fill(buffer).ok()) state.SkipWithError("fill failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslRandBytes(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) state.SkipWithError("RAND_bytes failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_SystemRandom)->Arg(12)->Arg(32)->Arg(4096);
BENCHMARK(BM_OpenSslRandBytes)->Arg(12)->Arg(32)->Arg(4096);
BENCHMARK_MAIN();
