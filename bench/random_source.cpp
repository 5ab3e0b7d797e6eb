// The system random source against OpenSSL's generator, for nonce-sized and key-sized requests, and the
// nonce source (the system source drawn a block at a time) for a nonce.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <vector>

#include "platform/random.hpp"
#include "platform/random_block.hpp"

namespace {

void fill_repeatedly(benchmark::State& state, velmoranth_core::platform::RandomSource& source) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!source.fill(buffer).ok()) state.SkipWithError("fill failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SystemRandom(benchmark::State& state) {
  fill_repeatedly(state, velmoranth_core::platform::system_random());
}

void BM_NonceRandom(benchmark::State& state) { fill_repeatedly(state, velmoranth_core::platform::nonce_random()); }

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
BENCHMARK(BM_NonceRandom)->Arg(12);
BENCHMARK(BM_OpenSslRandBytes)->Arg(12)->Arg(32)->Arg(4096);
BENCHMARK_MAIN();
