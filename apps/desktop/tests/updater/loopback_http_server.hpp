#pragma once

// An HTTP/1.1 server on 127.0.0.1 (a port the system picks) that answers each path with a scripted response:
// status, headers, how the body is framed and cut into writes, a write held back until the test releases it,
// a body cut short or a connection that stalls. One request per connection; every request is recorded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "updater/loopback_listener.hpp"

namespace velmoranth_test {

struct ScriptedResponse {
  enum class Framing {
    Length,   // "Content-Length" of the whole body, unless the headers name one already
    Chunked,  // "Transfer-Encoding: chunked", each piece one chunk
    Close,    // neither: the end of the connection ends the body
  };
  struct Piece {
    std::string bytes;
    bool held = false;  // written only once the test has released it (LoopbackHttpServer::release)
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Framing framing = Framing::Length;
  std::vector<Piece> body;
  // Closes the connection once this many body bytes are written (announced ones included).
  std::optional<std::size_t> cut_after;
  // After the written pieces, sends nothing more and keeps the connection open until the server stops.
  bool stall = false;

  // A 200 answer with the body in one piece.
  static ScriptedResponse ok(std::string body, std::string content_type = "application/octet-stream");
  // A body-less answer with only a status.
  static ScriptedResponse status_only(int status);
  // A redirect to `location`.
  static ScriptedResponse redirect(std::string location);
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port><target>".
  std::string url(std::string_view target) const;

  // Every request for `target` (path and query as sent) gets `response` from now on; others get 404.
  void serve(std::string target, ScriptedResponse response);
  // Lets the next held piece be written.
  void release();

  std::vector<RecordedRequest> requests() const;
  std::size_t requests_for(std::string_view target) const;

 private:
  void handle(int connection);
  bool wait_for_release();
  bool send_all(int connection, std::string_view bytes);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::size_t releases_ = 0;
  std::map<std::string, ScriptedResponse, std::less<>> responses_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  // Last: its thread starts handlers, which use everything above.
  LoopbackListener listener_;
};

}  // namespace velmoranth_test
