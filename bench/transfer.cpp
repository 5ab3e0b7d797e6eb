// A 256 MiB file sent from one engine to another on loopback (clip message, sealed chunks through the reader
// and the writer, the flush to the disk, the final rename and the acknowledgement) beside, in the same run,
// the reference doing the same work without our protocol: the same file read and sent over one plain
// loopback TCP connection and written on the other side into a new file that is flushed to the disk before
// it closes, as ours is. After a warm-up of each the two alternate in ABBA order; the ratio is the
// reference's time over ours per round, so higher is better, and its target is 0.7 at least.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "runtime/clock.hpp"
#include "side_by_side.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;

constexpr std::size_t file_size = 256u << 20;
constexpr std::size_t piece = 262'144;
constexpr std::size_t writer_batch = 1'048'576;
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
  // The engines wait on real timers, as in use; the harness's manual clock would keep a record per wait.
  config.clock = &vm::runtime::system_clock();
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
  fs::path source;

  bool started() const { return sender && receiver; }

  void prepare() {
    source = source_file(sending.folder.path());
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

// The reference: read the file and write it to the socket; on the other side, read it into a new file in
// writes of 1 MiB (our writer gathers chunks as much), flush it to the disk and close it.
struct PlainTcp {
  velmoranth_test::ScratchFolder folder;
  fs::path source;
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};

  explicit PlainTcp(fs::path file) : source(std::move(file)) {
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

  fs::path target() const { return folder.path() / "received.bin"; }

  // One transfer; false when a byte went missing.
  bool send() {
    std::size_t received = 0;
    std::thread receiver([&] {
      const int conn = ::accept(listener, nullptr, nullptr);
      const int out = ::open(target().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      std::vector<char> buffer(writer_batch);
      for (;;) {
        std::size_t filled = 0;
        ssize_t got = 0;
        while (filled < buffer.size() &&
               (got = ::recv(conn, buffer.data() + filled, buffer.size() - filled, 0)) > 0)
          filled += static_cast<std::size_t>(got);
        if (filled > 0 && ::write(out, buffer.data(), filled) != static_cast<ssize_t>(filled)) break;
        received += filled;
        if (got <= 0) break;
      }
      ::fdatasync(out);
      ::close(out);
      ::close(conn);
    });
    const int conn = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(conn, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int in = ::open(source.c_str(), O_RDONLY);
    std::vector<char> buffer(piece);
    for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
      for (std::size_t sent = 0; sent < static_cast<std::size_t>(got);) {
        const ssize_t wrote = ::send(conn, buffer.data() + sent, static_cast<std::size_t>(got) - sent, 0);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
      }
    }
    ::close(in);
    ::close(conn);
    receiver.join();
    return received == file_size;
  }

  void clear() { fs::remove(target()); }
};

double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The wall time of `work`; the cores it kept busy on average (the process's CPU time over the wall time)
// are added to `cores`: a side below the cores it may use waits on itself rather than on the machine.
double seconds_of(const std::function<void()>& work, std::vector<double>& cores) {
  const double cpu_start = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cores.push_back((process_cpu_seconds() - cpu_start) / seconds);
  return seconds;
}

void BM_EnginesAgainstPlainTcp(benchmark::State& state) {
  EnginePair pair;
  if (!pair.started()) {
    state.SkipWithError("engines did not start");
    return;
  }
  pair.prepare();
  PlainTcp plain(pair.source);
  bool failed = false;
  std::vector<double> ours_cores;
  std::vector<double> reference_cores;
  const auto ours = [&] {
    const double seconds = seconds_of([&] { failed = pair.send().has_value() || failed; }, ours_cores);
    pair.clear();
    return seconds;
  };
  const auto reference = [&] {
    const double seconds = seconds_of([&] { failed = !plain.send() || failed; }, reference_cores);
    plain.clear();
    return seconds;
  };
  const velmoranth_bench::Rounds rounds = velmoranth_bench::interleaved_rounds(state, ours, reference);
  if (failed) state.SkipWithError("a transfer failed");
  const auto ours_s = velmoranth_bench::spread_of(rounds.ours);
  const auto reference_s = velmoranth_bench::spread_of(rounds.reference);
  const auto ratio = velmoranth_bench::spread_of(rounds.reference_over_ours());
  state.counters["ours_MBps"] = static_cast<double>(file_size) / ours_s.median / 1e6;
  state.counters["plain_MBps"] = static_cast<double>(file_size) / reference_s.median / 1e6;
  state.counters["ratio"] = ratio.median;
  std::printf("transfer of 256 MiB over loopback, %zu rounds after a warm-up, ABBA order:\n",
              rounds.ours.size());
  velmoranth_bench::print_spread("ours", ours_s, " s");
  velmoranth_bench::print_spread("plain TCP", reference_s, " s");
  velmoranth_bench::print_spread("ratio", ratio, "");
  std::printf("  cores busy (CPU time over wall time, warm-up included):\n");
  velmoranth_bench::print_spread("ours", velmoranth_bench::spread_of(ours_cores), "");
  velmoranth_bench::print_spread("plain TCP", velmoranth_bench::spread_of(reference_cores), "");
  std::printf("  reference time over ours: median %.3f (target >= 0.7)\n", ratio.median);
}

}  // namespace

BENCHMARK(BM_EnginesAgainstPlainTcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK_MAIN();
