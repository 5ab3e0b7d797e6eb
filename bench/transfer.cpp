// A 256 MiB file sent from one engine to another on loopback (clip message, sealed chunks through the reader
// and the writer, the final rename and the acknowledgement) beside, in the same run, the reference: the same
// file read and written over one plain loopback TCP connection into a file on the other side. The ratio is
// the reference's time over ours, so higher is better; the target is 0.5 at least. BM_Alternating runs the
// two in turn and reports that ratio itself.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;

constexpr std::size_t file_size = 256u << 20;
constexpr std::size_t piece = 262'144;
constexpr std::uint8_t key_fill = 9;
constexpr const char* sender_id = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
constexpr const char* receiver_id = "1b2c3d4e-0000-4000-8000-000000000001";

fs::path source_file(const fs::path& folder) {
  const fs::path path = folder / "payload.bin";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(piece);
  for (std::size_t at = 0; at < file_size; at += piece) {
    for (std::size_t i = 0; i < piece; i += 64) block[i] = static_cast<char>(at + i);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

std::optional<vm::engine::Engine> start(velmoranth_test::EngineHarness& harness, const char* own,
                                        const char* peer) {
  vm::store::Config stored;
  stored.deviceId = own;
  stored.peers = {velmoranth_test::paired_peer(peer, "Peer", key_fill)};
  harness.write_config(stored);
  auto config = harness.config();
  config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
  auto started = harness.start(std::move(config));
  if (!started) return std::nullopt;
  return std::move(started).value();
}

// Two engines paired with each other on loopback, the sender holding the file as a history entry.
struct EnginePair {
  velmoranth_test::EngineHarness sending;
  velmoranth_test::EngineHarness receiving;
  std::optional<vm::engine::Engine> sender = start(sending, sender_id, receiver_id);
  std::optional<vm::engine::Engine> receiver = start(receiving, receiver_id, sender_id);
  vm::store::HistoryEntry entry;
  vm::engine::PeerTarget target;

  bool started() const { return sender && receiver; }

  void prepare() {
    const fs::path source = source_file(sending.folder.path());
    entry.id = "entry";
    entry.kind = vm::store::ClipKind::File;
    entry.name = "payload.bin";
    entry.path = source.string();
    target.peer = velmoranth_test::paired_peer(receiver_id, "Peer", key_fill);
    target.addr = asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), (*receiver)->port);
    target.sessionKey.fill(key_fill);
  }

  // One transfer, up to the final reply; an error's text when it failed.
  std::optional<std::string> send() {
    const auto sent = sending.runtime.block_on(vm::engine::net::send_entry_to_peer(*sender, target, entry, false));
    if (!sent) return sent.error().full();
    return std::nullopt;
  }

  // Outside the timing: the receiver's handler finishes and the received file goes.
  void clear() {
    static_cast<void>(receiving.runtime.settle());
    for (const auto& item : fs::directory_iterator(receiving.folder.path() / "downloads")) fs::remove(item.path());
  }
};

// The reference: read the file, write it to the socket; on the other side, read it into a file.
struct PlainTcp {
  velmoranth_test::ScratchFolder folder;
  fs::path source = source_file(folder.path());
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};

  PlainTcp() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  }
  PlainTcp(const PlainTcp&) = delete;
  PlainTcp& operator=(const PlainTcp&) = delete;
  ~PlainTcp() { ::close(listener); }

  void send() {
    std::thread receiver([&] {
      const int conn = ::accept(listener, nullptr, nullptr);
      std::ofstream out(folder.path() / "received.bin", std::ios::binary | std::ios::trunc);
      std::vector<char> buffer(piece);
      for (ssize_t got; (got = ::recv(conn, buffer.data(), buffer.size(), 0)) > 0;)
        out.write(buffer.data(), got);
      ::close(conn);
    });
    const int conn = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(conn, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::ifstream in(source, std::ios::binary);
    std::vector<char> buffer(piece);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      for (std::size_t sent = 0; sent < static_cast<std::size_t>(in.gcount());) {
        const ssize_t wrote = ::send(conn, buffer.data() + sent, static_cast<std::size_t>(in.gcount()) - sent, 0);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
      }
    }
    ::close(conn);
    receiver.join();
  }
};

void BM_EngineToEngine(benchmark::State& state) {
  EnginePair pair;
  if (!pair.started()) {
    state.SkipWithError("engines did not start");
    return;
  }
  pair.prepare();
  for (auto _ : state) {
    if (const auto failed = pair.send()) state.SkipWithError(failed->c_str());
    state.PauseTiming();
    pair.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void BM_PlainTcp(benchmark::State& state) {
  PlainTcp plain;
  for (auto _ : state) plain.send();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

// Both transfers in turn within each iteration, so that a burst of load elsewhere on the machine falls on
// both alike: "ratio" is the reference's total time over the engines'.
void BM_Alternating(benchmark::State& state) {
  EnginePair pair;
  if (!pair.started()) {
    state.SkipWithError("engines did not start");
    return;
  }
  pair.prepare();
  PlainTcp plain;
  using Clock = std::chrono::steady_clock;
  Clock::duration engines{};
  Clock::duration reference{};
  for (auto _ : state) {
    const auto before_plain = Clock::now();
    plain.send();
    const auto before_engines = Clock::now();
    if (const auto failed = pair.send()) state.SkipWithError(failed->c_str());
    engines += Clock::now() - before_engines;
    reference += before_engines - before_plain;
    state.PauseTiming();
    pair.clear();
    state.ResumeTiming();
  }
  const auto seconds = [](Clock::duration spent) { return std::chrono::duration<double>(spent).count(); };
  const double bytes = static_cast<double>(state.iterations() * file_size);
  state.counters["engines_MBps"] = bytes / seconds(engines) / 1e6;
  state.counters["plain_MBps"] = bytes / seconds(reference) / 1e6;
  state.counters["ratio"] = seconds(reference) / seconds(engines);
}

}  // namespace

BENCHMARK(BM_EngineToEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Alternating)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
