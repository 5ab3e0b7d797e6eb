/*
 * Splits a byte stream into lines of bounded length and decodes a line into a bridge request. The
 * reader gathers chunks in one buffer until a newline turns up, and bytes past that newline wait
 * there for the next call. Decoding checks the JSON step by step, so that an error carries the
 * request's id as soon as one has been read.
 */
#include "bridge/bridge_lines.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "util/json.hpp"

namespace velmoranth_e2e {

namespace json = velmoranth_core::util::json;

bool LineReader::fill() {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    // A signal that interrupts the read is not the end of input, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<InputLine> LineReader::next() {
  for (;;) {
    // The search resumes where the last one stopped, so a long line arriving in many chunks is not
    // rescanned from its start.
    const std::size_t newline = pending_.find('\n', scanned_);
    if (newline != std::string::npos) {
      // The newline's index is the line's length. With a limit of 4, "abcd" has its newline at 4
      // and passes; "abcde" has it at 5 and is overlong.
      InputLine line = overlong_ || newline > limit_ ? InputLine(OverlongLine{})
                                                       : InputLine(pending_.substr(0, newline));
      pending_.erase(0, newline + 1);
      scanned_ = 0;
      overlong_ = false;
      return line;
    }
    if (pending_.size() > limit_) {
      // The rest of this line is read and dropped chunk by chunk until its newline.
      overlong_ = true;
      pending_.clear();
    }
    scanned_ = pending_.size();
    // Once the input has ended or failed, ended_ stops later calls from reading the descriptor
    // again.
    if (ended_ || !fill()) {
      ended_ = true;
      if (overlong_) {
        overlong_ = false;
        return InputLine(OverlongLine{});
      }
      if (pending_.empty()) return std::nullopt;
      InputLine line = std::move(pending_);
      pending_.clear();
      scanned_ = 0;
      return line;
    }
  }
}

namespace {

RequestError line_error(std::string id_json, std::string message) {
  return RequestError{std::move(id_json), std::move(message)};
}

}  // namespace

std::variant<BridgeRequest, RequestError> decode_request(const InputLine& line) {
  if (std::holds_alternative<OverlongLine>(line))
    return line_error("null", fmt::format("line longer than {} bytes", max_line_bytes));
  const std::string& text = std::get<std::string>(line);
  auto root = json::parse(std::string_view(text));
  if (!root) return line_error("null", root.error().outer());
  if (root->type() != json::Type::Object) return line_error("null", "expected a JSON object");
  const auto id = root->find("id");
  if (!id) return line_error("null", "missing field `id`");
  // The id may be any JSON value and is kept as written: 7 stays 7, and a string keeps its quotes.
  BridgeRequest request{.id_json = std::string(id->source()), .command = {}, .args_json = "{}"};
  const auto command = root->find("cmd");
  if (!command) return line_error(request.id_json, "missing field `cmd`");
  auto command_text = json::as_text(*command);
  if (!command_text) return line_error(request.id_json, command_text.error().outer());
  request.command = std::move(command_text).value();
  // An explicit null counts as no arguments. Other values pass through as source text without a
  // check that they are an object.
  if (const auto args = root->find("args"); args && !args->is_null()) {
    request.args_json = std::string(args->source());
  }
  return request;
}

}  // namespace velmoranth_e2e
