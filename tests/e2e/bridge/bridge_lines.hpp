#pragma once

// The bridge's input: lines read from a file descriptor with a bound on their length, and the request each
// line holds: {"id":…,"cmd":"…","args":{…}}.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "util/result.hpp"

namespace velmoranth_e2e {

// A line may hold this many bytes, its newline not counted.
inline constexpr std::size_t max_line_bytes = 16 * 1024 * 1024;

// A line past max_line_bytes: its bytes were dropped as they came, so it cost no memory.
struct OverlongLine {};

using InputLine = std::variant<std::string, OverlongLine>;

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t limit = max_line_bytes) : fd_(fd), limit_(limit) {}

  // The next line without its newline; the bytes after the last newline count as a line. Nothing at the
  // end of input or on a read error.
  std::optional<InputLine> next();

 private:
  bool fill();

  int fd_;
  std::size_t limit_;
  std::string pending_;
  std::size_t scanned_ = 0;
  bool overlong_ = false;
  bool ended_ = false;
};

struct BridgeRequest {
  // The request's id as the JSON text it came as, echoed in the answer.
  std::string id_json;
  std::string command;
  // The arguments as JSON text; "{}" when the line has none.
  std::string args_json;
};

// A line that is not a request: the error text and the id to answer with ("null" when none was read).
struct RequestError {
  std::string id_json;
  std::string message;
};

std::variant<BridgeRequest, RequestError> decode_request(const InputLine& line);

}  // namespace velmoranth_e2e
