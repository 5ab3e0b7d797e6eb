// What strangers' hellos make the device table hold: 256 clients from 8 hosts (one for each unpaired row the
// table keeps) each send a hello whose name, platform and os run to 64 KiB each and whose capability list
// holds 4,096 words, past every bound of what is kept, against the served engine's accept loop. Beside it, in
// the same run, the reference: 256 hellos of an ordinary device (a short name, "android", "Android 14",
// "resume" and "history"). Reported for each: the heap in use once everything has settled above what was in
// use before (the C library's own count), and the text the rows hold (the capacity of their strings); the
// ratio is the oversized over the reference. The target: the oversized rows' text at most 1 MiB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/raw_peer.hpp"
#include "protocol/plain.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
constexpr int hello_count = 256;
constexpr int host_count = 8;

std::string device_id(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(n),
                static_cast<unsigned>(n));
  return id;
}

vm::protocol::Plain::Hello ordinary_hello(int n) {
  return {.v = 1,
          .id = device_id(n),
          .name = "Phone " + std::to_string(n),
          .platform = "android",
          .port = 42901,
          .os = "Android 14",
          .caps = {"resume", "history"}};
}

vm::protocol::Plain::Hello oversized_hello(int n) {
  auto hello = ordinary_hello(n);
  hello.name = std::string(65'536, 'n');
  hello.platform = std::string(65'536, 'p');
  hello.os = std::string(65'536, 'o');
  hello.caps.assign(4096, "capability-word");
  return hello;
}

std::int64_t heap_in_use() { return static_cast<std::int64_t>(::mallinfo2().uordblks); }

// The bytes the rows' texts hold.
double row_text_bytes(const vm::engine::Engine& engine) {
  return engine.with_state([](const vm::engine::EngineState& state) {
    std::size_t held = 0;
    for (const auto& [id, row] : state.devices) {
      held += id.capacity() + row.id.capacity() + row.name.capacity() + row.platform.capacity() +
              (row.os ? row.os->capacity() : 0) + row.caps.capacity() * sizeof(std::string);
      for (const auto& word : row.caps) held += word.capacity();
    }
    return static_cast<double>(held);
  });
}

struct Figures {
  double heap = 0;
  double text = 0;
};

// Sends the hellos one after another, each answered with the engine's own before the next; then empties
// the table for the next round.
Figures send_hellos(velmoranth_test::EngineHarness& harness, const vm::engine::Engine& engine,
                    vm::protocol::Plain::Hello (*make)(int)) {
  if (!harness.runtime.settle()) std::abort();
  ::malloc_trim(0);
  const std::int64_t before = heap_in_use();
  const asio::ip::tcp::endpoint served(asio::ip::address_v4::loopback(), engine->port);
  for (int i = 0; i < hello_count; ++i) {
    const auto from =
        asio::ip::make_address_v4(asio::ip::address_v4::loopback().to_uint() + 1 + i % host_count);
    auto client = velmoranth_test::raw_connect(served, from);
    // Made between the two readings of the heap, but let go before the second.
    if (!client.send_frame(vm::protocol::encode_plain(vm::protocol::Plain{make(i)}))) std::abort();
    if (!client.read_frame() || !client.closed_by_peer()) std::abort();
  }
  if (!harness.runtime.settle()) std::abort();
  ::malloc_trim(0);
  Figures figures{.heap = static_cast<double>(heap_in_use() - before), .text = row_text_bytes(engine)};
  engine.with_state([](vm::engine::EngineState& state) { state.devices.clear(); });
  return figures;
}

void AnnouncedHellos(benchmark::State& state) {
  velmoranth_test::EngineHarness harness;
  auto config = harness.config();
  config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
  auto engine = harness.start(std::move(config));
  if (!engine) std::abort();

  Figures oversized;
  Figures reference;
  for (auto _ : state) {
    oversized = send_hellos(harness, *engine, oversized_hello);
    reference = send_hellos(harness, *engine, ordinary_hello);
  }
  constexpr double kib = 1024;
  state.counters["oversized_heap_kib"] = oversized.heap / kib;
  state.counters["reference_heap_kib"] = reference.heap / kib;
  state.counters["heap_ratio"] = oversized.heap / reference.heap;
  state.counters["oversized_row_text_kib"] = oversized.text / kib;
  state.counters["reference_row_text_kib"] = reference.text / kib;
  state.counters["text_ratio"] = oversized.text / reference.text;
}

BENCHMARK(AnnouncedHellos)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
