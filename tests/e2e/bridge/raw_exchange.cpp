/*
 * Sends given bytes over a fresh TCP connection and sorts what comes back into length-prefixed
 * frames, with helpers that turn hex text into such bytes and the result into JSON. The exchange
 * blocks its thread: it connects, writes, then polls and reads until the stream ends or the limit
 * runs out. Received data gathers in one buffer from which whole frames are taken after each read,
 * so what is left at the end is the unfinished tail.
 */
#include "bridge/raw_exchange.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "util/hex.hpp"
#include "util/json.hpp"

namespace velmoranth_e2e {

namespace util = velmoranth_core::util;

namespace {

// Owns the descriptor and closes it on every return path; copying is off so that it is not closed
// twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The whole frames at the front of `stream`, taken out of it.
std::vector<std::string> take_frames(std::string& stream) {
  std::vector<std::string> frames;
  std::size_t at = 0;
  while (stream.size() - at >= 4) {
    std::uint32_t length = 0;
    // The length is four bytes, highest first, and does not count itself. With 00 00 00 02 68 69
    // 00 the frame is "hi", `at` becomes 6 and the one byte left stays in the stream.
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(stream[at + i]);
    if (stream.size() - at - 4 < length) break;
    frames.push_back(stream.substr(at + 4, length));
    at += 4 + length;
  }
  stream.erase(0, at);
  return frames;
}

}  // namespace

util::Result<RawReplies> exchange_raw(const asio::ip::tcp::endpoint& to, std::string_view bytes,
                                      std::chrono::milliseconds limit) {
  const Socket socket(::socket(to.address().is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return util::Error::from_errno(errno).context("socket");
  if (::connect(socket.fd(), static_cast<const sockaddr*>(to.data()), static_cast<socklen_t>(to.size())) != 0)
    return util::Error::from_errno(errno).context("connect");
  for (std::string_view rest = bytes; !rest.empty();) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the process.
    const ssize_t sent = ::send(socket.fd(), rest.data(), rest.size(), MSG_NOSIGNAL);
    // The other side may close before taking everything (a header it refuses): what it said still counts.
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }

  RawReplies replies;
  std::string stream;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wanted{socket.fd(), POLLIN, 0};
    // A timeout or an interrupted call goes back to the deadline check.
    if (::poll(&wanted, 1, static_cast<int>(left.count())) != 1) continue;
    char chunk[65536];
    const ssize_t got = ::recv(socket.fd(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is an orderly end of the stream; an error such as a reset counts as closed too.
    if (got <= 0) {
      replies.closed = true;
      break;
    }
    stream.append(chunk, static_cast<std::size_t>(got));
    for (auto& frame : take_frames(stream)) replies.frames.push_back(std::move(frame));
  }
  replies.trailing = stream.size();
  return replies;
}

util::Result<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return util::Error(util::ErrorKind::InvalidInput, "hex text of odd length");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto high = util::hex_digit_value(hex[i]);
    const auto low = util::hex_digit_value(hex[i + 1]);
    if (!high || !low) return util::Error(util::ErrorKind::InvalidInput, "not a hexadecimal digit");
    // "4a" gives the digits 4 and 10, joined as 74.
    bytes.push_back(static_cast<char>(*high << 4 | *low));
  }
  return bytes;
}

std::string raw_replies_json(const RawReplies& replies) {
  util::json::Writer out;
  out.begin_object().key("frames").begin_array();
  for (const auto& frame : replies.frames) {
    out.string(util::hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size())));
  }
  out.end_array();
  out.key("closed").boolean(replies.closed);
  out.key("trailing").number(static_cast<std::uint64_t>(replies.trailing));
  out.end_object();
  return out.take();
}

}  // namespace velmoranth_e2e
