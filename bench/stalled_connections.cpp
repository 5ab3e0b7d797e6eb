// What connections cost before they have shown who they are: 64 clients from 8 hosts (each host's share of
// the slots) each announce a frame of 16 MiB, send 1 KiB of it and stall, against the served engine's accept
// loop. Beside it, in the same run, the reference: 64 accepted sockets that hold nothing but a 64 KiB read
// buffer each, with a read pending. The heap is the most this program held above what it held before the
// clients came (the tests' allocation counter, which replaces the malloc family), read once everything has
// settled. The ratio is ours over the reference; the target is 1.25 at most. A 65th client, from a ninth
// host, is served: its hello is answered, and the oldest of the 64 is pushed out at once. Its answer time is
// reported beside that of the same hello when no client holds a slot.
//
// The flood: the same 64 clients each send a whole frame of 16 MiB (a body that is no message), against the
// engine and against the reference (which reads and drops). Reported: the most heap held meanwhile, and
// the resident size before, right after, and after handing free memory back to the system (malloc_trim),
// which tells what the allocator kept from what the engine still holds. The target: resident size after
// within 32 MiB of before.
//
// The stalled headers: 32 clients from 8 hosts each send only the header of a frame of 16 MiB and stall,
// while a paired device sends a text of 4 MiB; reported is the time from its first byte to its ack, beside
// the same text when no client stalls. The target: within a second, and a ratio near 1.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/fake/fake_clipboard.hpp"
#include "engine/engine_start.hpp"
#include "engine/event_sink.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/sealed_exchange.hpp"
#include "platform/fake/credential_store.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"
#include "support/allocation_counter.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
constexpr int stalled_count = 64;
constexpr int host_count = 8;
constexpr std::size_t read_buffer_size = 65'536;
constexpr std::size_t frame_body = 16'777'216;

constexpr int header_stall_count = 32;
constexpr std::size_t paired_text_size = 4'194'304;
constexpr const char* paired_id = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
constexpr const char* hello =
    R"({"type":"hello","v":1,"id":"5d1f0c3e-8a2b-4c6d-9e0f-112233445566","name":"Phone","platform":"android","port":5000})";

class SilentSink final : public vm::engine::EventSink {
 public:
  void emit_snapshot(const vm::engine::Snapshot&) override {}
  void emit_notice(const vm::engine::Notice&) override {}
};

// A plain client socket on loopback from 127.0.0.(1 + host); the kernel's buffers are not on our heap.
int connect_to(std::uint16_t port, int host = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(host));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

// A header announcing 16 MiB and the first KiB of that body.
void stall(int fd) {
  std::string bytes = {'\x01', '\x00', '\x00', '\x00'};
  bytes.append(1024, 'a');
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    std::abort();
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) std::abort();
    sent += static_cast<std::size_t>(wrote);
  }
}

void receive_exactly(int fd, std::size_t count) {
  std::string bytes(std::max<std::size_t>(count, 1), '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t read = ::recv(fd, bytes.data() + got, count - got, 0);
    if (read <= 0) std::abort();
    got += static_cast<std::size_t>(read);
  }
  if (count == 4) {
    std::uint32_t length = 0;
    for (const char byte : bytes.substr(0, 4)) length = (length << 8) | static_cast<std::uint8_t>(byte);
    receive_exactly(fd, length);
  }
}

// Milliseconds from the first byte of `bytes`, sent on a new connection from 127.0.0.(1 + host), until the
// server's one reply frame has been read.
double reply_ms(std::uint16_t port, int host, const std::string& bytes) {
  const int fd = connect_to(port, host);
  const auto began = std::chrono::steady_clock::now();
  send_all(fd, bytes);
  receive_exactly(fd, 4);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
  ::close(fd);
  return took.count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string frame_of_text(const char* body) { return velmoranth_test::frame_of(body); }

// Whether the server closed the connection within a second.
bool closed_at_once(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  if (::poll(&wanted, 1, 1000) != 1) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// Opens the stalled clients and gives the heap they made the server hold.
std::int64_t heap_of_stalled_clients(vm::runtime::Runtime& runtime, std::uint16_t port,
                                     std::vector<int>& fds) {
  if (!runtime.settle()) std::abort();
  const velmoranth_test::AllocationCounter counter;
  for (int i = 0; i < stalled_count; ++i) {
    fds.push_back(connect_to(port, i % host_count));
    stall(fds.back());
  }
  if (!runtime.settle()) std::abort();
  return static_cast<std::int64_t>(counter.peak());
}

// Resident size of this process, in bytes.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

struct FloodFigures {
  double peakHeap = 0;
  double residentBefore = 0;
  double residentAfter = 0;
  double residentTrimmed = 0;
};

// Every client sends a whole frame of the largest size from a thread of its own and waits for the close.
FloodFigures flood(vm::runtime::Runtime& runtime, std::uint16_t port, const std::string& frame) {
  if (!runtime.settle()) std::abort();
  FloodFigures figures;
  figures.residentBefore = resident_bytes();
  std::vector<int> fds;
  for (int i = 0; i < stalled_count; ++i) fds.push_back(connect_to(port, i % host_count));
  {
    const velmoranth_test::AllocationCounter counter;
    std::vector<std::thread> senders;
    for (const int fd : fds) {
      senders.emplace_back([fd, &frame] {
        std::size_t sent = 0;
        while (sent < frame.size()) {
          const ssize_t wrote = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
          if (wrote <= 0) return;
          sent += static_cast<std::size_t>(wrote);
        }
        ::shutdown(fd, SHUT_WR);
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
      });
    }
    for (auto& sender : senders) sender.join();
    for (const int fd : fds) ::close(fd);
    if (!runtime.settle()) std::abort();
    figures.peakHeap = static_cast<double>(counter.peak());
  }
  figures.residentAfter = resident_bytes();
  ::malloc_trim(0);
  figures.residentTrimmed = resident_bytes();
  return figures;
}

void close_all(vm::runtime::Runtime& runtime, std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);
  fds.clear();
  static_cast<void>(runtime.settle());
}

// The reference server: each accepted socket holds one 64 KiB buffer and keeps a read pending into it.
asio::awaitable<void> hold_with_buffer(asio::ip::tcp::socket socket) {
  auto buffer = std::make_unique<std::uint8_t[]>(read_buffer_size);
  for (;;) {
    auto read = socket.async_read_some(asio::buffer(buffer.get(), read_buffer_size),
                                       asio::experimental::as_tuple(asio::use_awaitable));
    const auto [error, count] = co_await std::move(read);
    if (error) co_return;
  }
}

asio::awaitable<void> reference_accept_loop(vm::runtime::Runtime& runtime, asio::ip::tcp::acceptor listener) {
  for (;;) {
    auto accept =
        listener.async_accept(runtime.executor(), asio::experimental::as_tuple(asio::use_awaitable));
    auto [error, socket] = co_await std::move(accept);
    if (error) co_return;
    runtime.spawn(hold_with_buffer(std::move(socket)));
  }
}

void StalledConnections(benchmark::State& state) {
  vm::runtime::Runtime runtime;
  vm::platform::fake::FakeCredentialStore credentials;
  char folder_template[] = "/tmp/vm-stalled-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(folder_template);

  vm::engine::EngineConfig config;
  config.dataDir = folder / "data";
  vm::store::Config stored;
  stored.deviceId = "1b2c3d4e-0000-4000-8000-000000000001";
  vm::store::PairedPeer peer;
  peer.id = paired_id;
  peer.name = "Laptop";
  peer.platform = "macos";
  peer.key = vm::util::base64_encode(std::vector<std::uint8_t>(32, 7));
  stored.peers = {peer};
  std::filesystem::create_directories(config.dataDir);
  if (!vm::store::write_config_file(config.dataDir / "config.json", stored)) std::abort();
  config.platform = "windows";
  config.defaultDeviceName = "Bench";
  config.downloadDirOverride = folder / "downloads";
  config.tcpPort = 0;
  config.beaconEnabled = false;
  config.mdnsEnabled = false;
  config.clipboardWatchEnabled = false;
  config.listenAddress = asio::ip::address_v4::loopback();
  config.clipboard = std::make_shared<vm::clipboard::fake::FakeClipboard>();
  config.events = std::make_shared<SilentSink>();
  config.credentials = &credentials;
  config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
  auto engine = vm::engine::block_on_engine_start(runtime, std::move(config));
  if (!engine) std::abort();

  asio::ip::tcp::acceptor reference(runtime.executor(), {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t reference_port = reference.local_endpoint().port();
  runtime.spawn(reference_accept_loop(runtime, std::move(reference)));

  std::vector<int> fds;
  double ours = 0;
  double held = 0;
  bool oldest_pushed_out = true;
  std::vector<double> hello_with_idle;
  std::vector<double> hello_alone;
  for (auto _ : state) {
    ours = static_cast<double>(heap_of_stalled_clients(runtime, (*engine)->port, fds));
    hello_with_idle.push_back(reply_ms((*engine)->port, host_count, frame_of_text(hello)));
    oldest_pushed_out = oldest_pushed_out && closed_at_once(fds.front());
    close_all(runtime, fds);
    hello_alone.push_back(reply_ms((*engine)->port, host_count, frame_of_text(hello)));
    held = static_cast<double>(heap_of_stalled_clients(runtime, reference_port, fds));
    close_all(runtime, fds);
  }
  state.counters["ours_bytes_per_connection"] = ours / stalled_count;
  state.counters["reference_bytes_per_connection"] = held / stalled_count;
  state.counters["ratio"] = ours / held;
  state.counters["oldest_pushed_out"] = oldest_pushed_out ? 1 : 0;
  state.counters["hello_ms_with_64_idle"] = median(hello_with_idle);
  state.counters["hello_ms_alone"] = median(hello_alone);
  state.counters["hello_ratio"] = median(hello_with_idle) / median(hello_alone);

  // Rounds alternate which of the two goes first; every text is a new clip.
  const std::string text(paired_text_size, 'x');
  int clips = 0;
  const auto paired_text = [&] {
    const std::string clip_id = "6c0d3f1e-2b4a-4c5d-8e6f-" + std::to_string(100'000'000'000 + clips++);
    return velmoranth_test::secure_exchange(paired_id,
                                            velmoranth_test::text_clip_message(paired_id, clip_id, text));
  };
  std::vector<double> text_with_headers;
  std::vector<double> text_alone;
  const auto with_headers = [&] {
    const std::string exchange = paired_text();
    for (int i = 0; i < header_stall_count; ++i) {
      fds.push_back(connect_to((*engine)->port, 1 + i % host_count));
      send_all(fds.back(), std::string{'\x01', '\x00', '\x00', '\x00'});
    }
    if (!runtime.settle()) std::abort();
    text_with_headers.push_back(reply_ms((*engine)->port, 0, exchange));
    close_all(runtime, fds);
  };
  const auto alone = [&] {
    const std::string exchange = paired_text();
    text_alone.push_back(reply_ms((*engine)->port, 0, exchange));
    static_cast<void>(runtime.settle());
  };
  for (int round = 0; round < 6; ++round) {
    if (round % 2 == 0) {
      with_headers();
      alone();
    } else {
      alone();
      with_headers();
    }
  }
  state.counters["text_ms_with_stalled_headers"] = median(text_with_headers);
  state.counters["text_ms_with_stalled_headers_max"] = std::ranges::max(text_with_headers);
  state.counters["text_ms_alone"] = median(text_alone);
  state.counters["text_ratio"] = median(text_with_headers) / median(text_alone);

  std::string frame = {'\x01', '\x00', '\x00', '\x00'};
  frame.append(frame_body, 'a');
  // The first round warms the allocator up; the second is the one reported, interleaved with the reference.
  static_cast<void>(flood(runtime, (*engine)->port, frame));
  static_cast<void>(flood(runtime, reference_port, frame));
  const FloodFigures engine_flood = flood(runtime, (*engine)->port, frame);
  const FloodFigures reference_flood = flood(runtime, reference_port, frame);
  constexpr double mib = 1'048'576;
  state.counters["flood_peak_heap_mib"] = engine_flood.peakHeap / mib;
  state.counters["flood_reference_peak_heap_mib"] = reference_flood.peakHeap / mib;
  state.counters["flood_resident_before_mib"] = engine_flood.residentBefore / mib;
  state.counters["flood_resident_after_mib"] = engine_flood.residentAfter / mib;
  state.counters["flood_resident_after_trim_mib"] = engine_flood.residentTrimmed / mib;
  state.counters["flood_resident_growth_mib"] =
      (engine_flood.residentAfter - engine_flood.residentBefore) / mib;
  state.counters["flood_reference_resident_growth_mib"] =
      (reference_flood.residentAfter - reference_flood.residentBefore) / mib;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(StalledConnections)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
