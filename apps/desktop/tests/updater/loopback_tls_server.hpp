#pragma once

// A TLS endpoint on 127.0.0.1 with a freshly made self-signed certificate that no authority vouches for: a
// client that checks certificates must give up during the handshake. It counts the connections and the
// handshakes that completed; it never answers a request.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/loopback_listener.hpp"

namespace velmoranth_test {

class LoopbackTlsServer {
 public:
  LoopbackTlsServer();
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;
  ~LoopbackTlsServer();

  // "https://127.0.0.1:<port><target>".
  std::string url(std::string_view target) const;
  std::size_t connections() const { return connections_.load(); }
  std::size_t completed_handshakes() const { return completed_.load(); }

 private:
  void handshake(int connection);

  void* context_ = nullptr;  // SSL_CTX
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> completed_{0};
  LoopbackListener listener_;
};

}  // namespace velmoranth_test
