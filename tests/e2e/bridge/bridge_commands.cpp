/*
 * Serves the clipboard commands a test uses to act as another program on the same machine. Both
 * handlers take the backend from the running engine and do their clipboard work through the
 * runtime's spawn_blocking, awaiting the result. Arguments are decoded into a captured clip on the
 * way in, and a captured clip is turned into JSON on the way out. The command table puts these
 * handlers, and the scenario commands, on top of the desktop ones.
 */
#include "bridge/bridge_commands.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/scenario_commands.hpp"
#include "clipboard/captured_clip.hpp"
#include "commands/desktop_commands.hpp"
#include "engine/engine.hpp"
#include "media/clip_image.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace velmoranth_e2e {

namespace commands = velmoranth_desktop_lib::commands;
namespace clipboard = velmoranth_core::clipboard;
using commands::CommandInput;
using commands::CommandResult;

namespace {

bool has_key(const commands::CommandArgs& args, std::string_view key) {
  return static_cast<bool>(args.value(key));
}

// {png} is an image, {text, html} a rich text, {text} a plain one.
velmoranth_core::util::Result<clipboard::CapturedClip> clip_of_args(const commands::CommandArgs& args) {
  // An image wins over the other keys: a call with both png and text writes the image and ignores
  // the text.
  if (has_key(args, "png")) {
    VM_TRY(const std::string encoded, args.text("png"));
    auto bytes = velmoranth_core::util::base64_decode(encoded);
    // Bad base64 is reported as an invalid "png" argument, carrying the decoder's outer message.
    if (!bytes) return args.invalid("png", bytes.error().outer());
    return clipboard::ImageClip{velmoranth_core::media::EncodedImage{"image/png", std::move(bytes).value()}};
  }
  // From here text is required, so a call with html alone fails on the missing text.
  VM_TRY(std::string text, args.text("text"));
  if (!has_key(args, "html")) return clipboard::TextClip{std::move(text)};
  VM_TRY(std::string html, args.text("html"));
  return clipboard::RichClip{std::move(text), std::move(html), std::nullopt};
}

asio::awaitable<CommandResult> set_clipboard(const CommandInput& input) {
  auto clip = clip_of_args(input.args);
  if (!clip) co_return std::move(clip).error();
  // The task holds its own reference to the backend and its own clip, so it borrows nothing from
  // the input.
  auto write = [backend = (*input.engine)->clipboard, clip = std::move(clip).value()] {
    return backend->write(clip);
  };
  auto written = co_await (*input.engine)->runtime.spawn_blocking(std::move(write));
  if (!written) co_return std::move(written).error();
  co_return commands::null_result();
}

// An alternative that is not text, rich or image is reported as files. A text clip "hi" at count 7
// gives kind "text", text "hi", sequence 7; a backend without a count gives a null sequence.
std::string clip_json(const clipboard::CapturedClip& clip, std::optional<std::uint32_t> sequence) {
  velmoranth_core::util::json::Writer out;
  out.begin_object();
  if (const auto* text = std::get_if<clipboard::TextClip>(&clip)) {
    out.key("kind").string("text").key("text").string(text->text);
  } else if (const auto* rich = std::get_if<clipboard::RichClip>(&clip)) {
    out.key("kind").string("rich").key("text").string(rich->text).key("html").optional_string(rich->html);
  } else if (std::holds_alternative<clipboard::ImageClip>(clip)) {
    out.key("kind").string("image").key("text").null();
  } else {
    out.key("kind").string("files").key("text").null();
  }
  out.key("sequence");
  if (sequence) {
    out.number(*sequence);
  } else {
    out.null();
  }
  out.end_object();
  return out.take();
}

asio::awaitable<CommandResult> current_clipboard(const CommandInput& input) {
  // Carries both readings out of a single blocking task. The read keeps its own Result, so a
  // failed read stays distinct from a failed task.
  struct Seen {
    velmoranth_core::util::Result<std::optional<clipboard::CapturedClip>> clip;
    std::optional<std::uint32_t> sequence;
  };
  auto read = [backend = (*input.engine)->clipboard] {
    // The counter first: a write between the two then shows as a newer content under an older count,
    // never the other way round.
    const auto sequence = backend->sequence_number();
    return Seen{backend->read(), sequence};
  };
  auto seen = co_await (*input.engine)->runtime.spawn_blocking(std::move(read));
  // Three outcomes are peeled off in turn: the task failed, the read failed, or the read worked
  // and found nothing, which answers null and not an error.
  if (!seen) co_return std::move(seen).error();
  if (!seen->clip) co_return std::move(seen->clip).error();
  if (!*seen->clip) co_return commands::null_result();
  co_return clip_json(**seen->clip, seen->sequence);
}

}  // namespace

commands::CommandTable bridge_command_table() {
  commands::CommandTable table = commands::desktop_commands();
  commands::add_async_command(table, "bridge.set_clipboard", true, set_clipboard);
  commands::add_async_command(table, "bridge.clipboard", true, current_clipboard);
  add_scenario_commands(table);
  return table;
}

}  // namespace velmoranth_e2e
