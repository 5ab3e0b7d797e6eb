/*
 * Plays back scripted HTTP answers to loopback clients, one thread per connection. The listener's
 * thread passes each accepted descriptor to the constructor's lambda, whose new thread runs
 * handle(): read the head, record the request, copy the scripted response, then send head and
 * body. mutex_ guards the scripts, the recorded requests, the release count and the stop flag.
 * changed_ wakes handlers that wait for a release or for the stop. Call serve() before the client
 * asks, since an unknown target is answered with 404.
 */
#include "updater/loopback_http_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velmoranth_test {

namespace {

// Checked before a read is appended, so a head can reach 65536 + 4096 bytes.
constexpr std::size_t max_request_bytes = 64 * 1024;

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Splits "GET /a?b=1 HTTP/1.1" at its spaces, 3 and 10, into method "GET" and target "/a?b=1".
// Without two spaces it gives nullopt, and handle() then closes without an answer or a record.
std::optional<RecordedRequest> parse_request(const std::string& head) {
  RecordedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // The blank line that ends the head has no colon and is skipped. A header sent twice keeps its
  // last value.
  while (line_end != std::string::npos && line_end + 2 < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.erase(0, 1);
    request.headers[lower(line.substr(0, colon))] = value;
  }
  return request;
}

// `name` must be in lower case, as only the response's own names are lowered.
bool has_header(const ScriptedResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (lower(key) == name) return true;
  }
  return false;
}

std::string response_head(const ScriptedResponse& response) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  std::size_t total = 0;
  // Held pieces and those past cut_after count too, so a client can tell that a cut body is short.
  for (const auto& piece : response.body) total += piece.bytes.size();
  if (response.framing == ScriptedResponse::Framing::Length && !has_header(response, "content-length")) {
    head += "Content-Length: " + std::to_string(total) + "\r\n";
  }
  if (response.framing == ScriptedResponse::Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// The size is in hex: 26 bytes give "1a", a line end, the bytes and a line end. Size 0 is the mark
// that ends a chunked body.
std::string chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return std::string(size) + std::string(bytes) + "\r\n";
}

}  // namespace

ScriptedResponse ScriptedResponse::ok(std::string body, std::string content_type) {
  ScriptedResponse response;
  response.headers = {{"Content-Type", std::move(content_type)}};
  response.body = {{std::move(body), false}};
  return response;
}

ScriptedResponse ScriptedResponse::status_only(int status) {
  ScriptedResponse response;
  response.status = status;
  return response;
}

ScriptedResponse ScriptedResponse::redirect(std::string location) {
  ScriptedResponse response;
  response.status = 302;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

LoopbackHttpServer::LoopbackHttpServer()
    : listener_([this](int connection) {
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection] {
          // handle() can return at any point, because the descriptor is closed here.
          handle(connection);
          ::close(connection);
        });
      }) {}

// The flag and the notify wake handlers waiting on changed_; stopping the listener wakes those in
// poll() and joins the accepting thread. After that connections_ no longer grows, so it is walked
// without the lock, which handlers may still need in order to finish.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  listener_.stop();
  for (auto& connection : connections_) connection.join();
}

std::string LoopbackHttpServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

void LoopbackHttpServer::serve(std::string target, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  responses_[std::move(target)] = std::move(response);
}

void LoopbackHttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    // Counted, so a release that comes before the handler reaches its held piece is not lost.
    ++releases_;
  }
  // Stalled handlers wait on the same variable; waking just one thread could pick such a handler
  // and leave the held piece waiting.
  changed_.notify_all();
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::requests_for(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& request : requests_) count += request.target == target ? 1 : 0;
  return count;
}

bool LoopbackHttpServer::wait_for_release() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || releases_ > 0; });
  // Stopping wins over releases still unused.
  if (stopping_) return false;
  --releases_;
  return true;
}

bool LoopbackHttpServer::send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void LoopbackHttpServer::handle(int connection) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Watching the stop event as well lets the server shut down while a client stays silent.
    pollfd waits[2] = {{connection, POLLIN, 0}, {listener_.stop_event(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if (waits[1].revents != 0) return;
    char buffer[4096];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0 || head.size() > max_request_bytes) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const auto request = parse_request(head);
  if (!request) return;

  ScriptedResponse response = ScriptedResponse::status_only(404);
  {
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // requests(). The response is copied because wait_for_release() takes this same mutex, and a
    // later serve() may replace the script.
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
    if (const auto found = responses_.find(request->target); found != responses_.end())
      response = found->second;
  }

  if (!send_all(connection, response_head(response))) return;
  std::size_t written = 0;
  for (const auto& piece : response.body) {
    if (piece.held && !wait_for_release()) return;
    std::string_view bytes = piece.bytes;
    // With cut_after 10 and pieces of 6 and 8 bytes, the second is trimmed to 10 - 6 = 4. The
    // subtraction can't wrap, as the loop returns once `written` reaches the limit.
    if (response.cut_after) bytes = bytes.substr(0, std::min(bytes.size(), *response.cut_after - written));
    const bool chunked = response.framing == ScriptedResponse::Framing::Chunked;
    if (!send_all(connection, chunked ? chunk(bytes) : std::string(bytes))) return;
    written += bytes.size();
    if (response.cut_after && written >= *response.cut_after) return;
  }
  if (response.stall) {
    std::unique_lock lock(mutex_);
    // Only the stop ends a stall; a release wakes this thread but it sleeps on.
    changed_.wait(lock, [this] { return stopping_; });
    return;
  }
  if (response.framing == ScriptedResponse::Framing::Chunked) send_all(connection, "0\r\n\r\n");
}

}  // namespace velmoranth_test
