#pragma once

// "bridge.send_raw": bytes a test wrote by hand, sent on a new connection from inside the bridge's network
// namespace, and what came back: the reply frames, and whether the other side closed the connection.

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_e2e {

struct RawReplies {
  std::vector<std::string> frames;  // bodies, in order
  bool closed = false;              // the other side ended the stream within the limit
  // Bytes after the last whole frame (a reply cut short, or a header announcing more than came).
  std::size_t trailing = 0;
};

// Connects to `to`, writes `bytes`, then reads until the other side closes or `limit` passes.
velmoranth_core::util::Result<RawReplies> exchange_raw(const asio::ip::tcp::endpoint& to,
                                                       std::string_view bytes,
                                                       std::chrono::milliseconds limit);

// Even-length text of hexadecimal digits of either case, as bytes.
velmoranth_core::util::Result<std::string> bytes_of_hex(std::string_view hex);

// {"frames":["<hex>",…],"closed":bool,"trailing":N}
std::string raw_replies_json(const RawReplies& replies);

}  // namespace velmoranth_e2e
