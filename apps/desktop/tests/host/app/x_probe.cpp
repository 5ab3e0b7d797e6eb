/*
 * Reads an X display through blocking xcb requests and keeps a record of what its events reported.
 * Window queries go through property() and cardinals(), which turn a vanished window or an unset
 * property into an empty result, so callers can poll without handling errors. Events are taken in
 * by wait_until(), which drains them into handle() before each check of the condition; the
 * recorded maps, map requests and ping answers therefore advance only during a wait. Finding a
 * window through windows_of() also subscribes to its events, which later waits and map counts
 * build on. Requests to the window manager are messages sent to the root, and their effect has to
 * be awaited separately.
 */
#include "host/app/x_probe.hpp"

#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "media/png_encode.hpp"
#include "media/rgba_image.hpp"
#include "platform/durable_file.hpp"

namespace velmoranth_test {

namespace {

// Re-checked at least this often, in case a change shows in no event the probe watches.
constexpr auto recheck = std::chrono::milliseconds(200);

// Owns a reply that xcb allocated with malloc; it is null when the request failed, so test it
// before using the arrow. Copying one would free the same reply twice.
template <typename Reply>
struct Freed {
  Reply* reply;
  ~Freed() { std::free(reply); }
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

XProbe::XProbe(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display);
  // Points into the connection's own setup data, so it stays valid until the disconnect and is not
  // freed here.
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  // Substructure events tell of maps of the root's children; property changes on the root tell of
  // a new active window or client list, which wakes a wait.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

XProbe::~XProbe() { xcb_disconnect(connection_); }

xcb_atom_t XProbe::atom(const std::string& name) {
  // The 0 asks the server to create the atom if nobody has used the name yet, so XCB_ATOM_NONE
  // means that the request itself failed.
  Freed reply{xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr)};
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Takes ownership of the event and frees it. The title and atom lookups inside are round trips;
// events that arrive during them are queued by xcb and picked up by the loop in drain_events().
void XProbe::handle(xcb_generic_event_t* event) {
  // The top bit marks events that another client sent. Ping answers come that way: 161 & 0x7F
  // gives 33, XCB_CLIENT_MESSAGE, and would match no case unmasked.
  switch (event->response_type & 0x7F) {
    case XCB_MAP_REQUEST:
      // The title is read now, while the request is handled, so a later change of it does not
      // alter the record.
      map_requests_.push_back(title(reinterpret_cast<const xcb_map_request_event_t*>(event)->window));
      break;
    case XCB_MAP_NOTIFY:
      mapped_.push_back(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window);
      break;
    case XCB_CLIENT_MESSAGE: {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->window == screen_->root && message->data.data32[0] == atom("_NET_WM_PING")) {
        answered_pings_.push_back(message->data.data32[1]);
      }
      break;
    }
    default: break;
  }
  std::free(event);
}

void XProbe::drain_events() {
  while (auto* event = xcb_poll_for_event(connection_)) handle(event);
}

void XProbe::take_redirect() {
  // A new mask replaces this client's earlier one on the root, so the two bits the constructor
  // chose are repeated.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_PROPERTY_CHANGE;
  // The server lets one client at a time hold the redirect and answers others with an error. The
  // checked request waits for that verdict, so the redirect is in force on return.
  xcb_generic_error_t* error = xcb_request_check(
      connection_,
      xcb_change_window_attributes_checked(connection_, screen_->root, XCB_CW_EVENT_MASK, &mask));
  const bool refused = error != nullptr;
  std::free(error);
  if (refused) throw std::runtime_error("another client holds the root's redirect");
}

bool XProbe::wait_until(const std::function<bool()>& condition, Deadline deadline) {
  for (;;) {
    drain_events();
    // Checked before the deadline, so the condition gets one try even when the deadline has
    // already passed.
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Replies read inside the condition can move events from the socket into xcb's queue, where
    // poll does not see them. The cap bounds the delay that causes to 200 ms.
    const auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, recheck);
    // Rounded up: a remaining 0.4 ms becomes 1 ms, where rounding down to 0 would spin until the
    // deadline.
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
}

std::vector<std::uint8_t> XProbe::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                           std::uint8_t* format) {
  // The length limit counts units of four bytes, so up to 4 MiB are read. The property is left in
  // place (the first 0 after the connection).
  Freed reply{xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1 << 20), nullptr)};
  if (!reply || reply->type == XCB_ATOM_NONE) return {};
  if (format != nullptr) *format = reply->format;
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.reply));
  return {bytes, bytes + xcb_get_property_value_length(reply.reply)};
}

std::vector<std::uint32_t> XProbe::cardinals(xcb_window_t window, const std::string& name) {
  const auto bytes = property(window, atom(name), XCB_GET_PROPERTY_TYPE_ANY);
  // Meant for properties of format 32, whose values are four bytes each; atoms and window ids are
  // read this way too. Leftover bytes are dropped: 10 bytes give 2 values.
  std::vector<std::uint32_t> values(bytes.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

std::vector<std::string> XProbe::atom_names(xcb_window_t window, const std::string& name) {
  std::vector<std::string> names;
  for (const std::uint32_t value : cardinals(window, name)) {
    Freed reply{xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, value), nullptr)};
    // The name in the reply has no terminating zero, hence the explicit length. A value that is no
    // atom is left out, so the result can be shorter than the property.
    if (reply)
      names.emplace_back(xcb_get_atom_name_name(reply.reply), xcb_get_atom_name_name_length(reply.reply));
  }
  return names;
}

std::string XProbe::text(xcb_window_t window, const std::string& name) {
  const auto bytes = property(window, atom(name), XCB_GET_PROPERTY_TYPE_ANY);
  return {bytes.begin(), bytes.end()};
}

void XProbe::watch(xcb_window_t window) {
  // Once the window manager has put a window into a frame it is no longer the root's child, and
  // the root's events stop covering its maps. Its own subscription fills that gap; one per window
  // is enough.
  if (std::find(watched_.begin(), watched_.end(), window) != watched_.end()) return;
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  watched_.push_back(window);
}

std::vector<xcb_window_t> XProbe::windows_of(pid_t pid) {
  // Clients are children of the root until the window manager puts them into its frames.
  std::vector<xcb_window_t> found;
  const auto children = [&](xcb_window_t parent) {
    std::vector<xcb_window_t> list;
    Freed tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr)};
    // A window may vanish between the two queries; it then counts as having no children.
    if (!tree) return list;
    const xcb_window_t* windows = xcb_query_tree_children(tree.reply);
    list.assign(windows, windows + xcb_query_tree_children_length(tree.reply));
    return list;
  };
  for (const xcb_window_t top : children(screen_->root)) {
    std::vector<xcb_window_t> candidates{top};
    for (const xcb_window_t inner : children(top)) candidates.push_back(inner);
    for (const xcb_window_t window : candidates) {
      const auto owner = cardinals(window, "_NET_WM_PID");
      // Needs a non-empty _NET_WM_NAME as well as the process id, so untitled helper windows of
      // the program are passed over.
      if (owner.size() == 1 && owner[0] == static_cast<std::uint32_t>(pid) && !title(window).empty()) {
        watch(window);
        found.push_back(window);
      }
    }
  }
  return found;
}

std::optional<xcb_window_t> XProbe::window_titled(pid_t pid, const std::string& wanted) {
  for (const xcb_window_t window : windows_of(pid)) {
    if (title(window) == wanted) return window;
  }
  return std::nullopt;
}

std::string XProbe::title(xcb_window_t window) { return text(window, "_NET_WM_NAME"); }

bool XProbe::viewable(xcb_window_t window) {
  Freed attributes{
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr)};
  // Viewable requires all ancestors to be mapped too: a mapped client in an unmapped frame does
  // not count, nor does a window that is gone.
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<std::uint32_t> XProbe::wm_state(xcb_window_t window) {
  const auto values = cardinals(window, "WM_STATE");
  if (values.empty()) return std::nullopt;
  return values[0];
}

std::pair<int, int> XProbe::size(xcb_window_t window) {
  Freed geometry{xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
  if (!geometry) return {0, 0};
  return {geometry->width, geometry->height};
}

std::pair<int, int> XProbe::root_position(xcb_window_t window) {
  // The window's own geometry is relative to its parent, possibly a frame, so its corner (0, 0) is
  // translated to the root instead. A failed request gives {0, 0}, the same as a window at the
  // origin.
  Freed place{xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), nullptr)};
  if (!place) return {0, 0};
  return {place->dst_x, place->dst_y};
}

int XProbe::maps(xcb_window_t window) const {
  return static_cast<int>(std::count(mapped_.begin(), mapped_.end(), window));
}

SizeHints XProbe::size_hints(xcb_window_t window) {
  const auto values = cardinals(window, "WM_NORMAL_HINTS");
  SizeHints hints;
  // Word 0 holds the flags, words 5 and 6 the minimum and 7 and 8 the maximum size. Flags of 48
  // (16 + 32) set both; a size whose flag is clear stays empty, whatever its words hold.
  if (values.size() < 9) return hints;
  constexpr std::uint32_t min_size = 1 << 4;
  constexpr std::uint32_t max_size = 1 << 5;
  if ((values[0] & min_size) != 0) hints.min = {static_cast<int>(values[5]), static_cast<int>(values[6])};
  if ((values[0] & max_size) != 0) hints.max = {static_cast<int>(values[7]), static_cast<int>(values[8])};
  return hints;
}

xcb_window_t XProbe::active_window() {
  const auto values = cardinals(screen_->root, "_NET_ACTIVE_WINDOW");
  return values.empty() ? xcb_window_t{XCB_WINDOW_NONE} : values[0];
}

std::vector<xcb_window_t> XProbe::client_list() { return cardinals(screen_->root, "_NET_CLIENT_LIST"); }

std::optional<xcb_window_t> XProbe::client_named(const std::string& name) {
  for (const xcb_window_t window : client_list()) {
    const auto bytes = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (std::string(bytes.begin(), bytes.end()) == name) return window;
  }
  return std::nullopt;
}

bool XProbe::window_manager_running() {
  return !cardinals(screen_->root, "_NET_SUPPORTING_WM_CHECK").empty();
}

bool XProbe::ping(xcb_window_t window, Deadline deadline) {
  // A fresh number for each ping keeps a late answer to an earlier one from counting: an answer to
  // 1 does not satisfy the wait for 2.
  const std::uint32_t stamp = next_ping_++;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("_NET_WM_PING");
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection_);
  // The answer comes to the root, as the same message.
  return wait_until(
      [&] {
        return std::find(answered_pings_.begin(), answered_pings_.end(), stamp) != answered_pings_.end();
      },
      deadline);
}

void XProbe::send_to_root(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                          std::uint32_t d2) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = d0;
  message.data.data32[1] = d1;
  message.data.data32[2] = d2;
  // The message names the window it is about but goes to the root, where the mask selects the
  // window manager. The probe listens there too and gets its own copy, which handle() ignores.
  xcb_send_event(connection_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection_);
}

void XProbe::request_close(xcb_window_t window) {
  // Source 2: a pager, which the window manager obeys at once.
  send_to_root(window, atom("_NET_CLOSE_WINDOW"), XCB_CURRENT_TIME, 2, 0);
}

void XProbe::request_activate(xcb_window_t window) {
  // The source comes first and the time second here, the reverse of _NET_CLOSE_WINDOW.
  send_to_root(window, atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME, 0);
}

void XProbe::request_minimise(xcb_window_t window) {
  constexpr std::uint32_t iconic_state = 3;
  send_to_root(window, atom("WM_CHANGE_STATE"), iconic_state, 0, 0);
}

void XProbe::move_pointer(int x, int y) {
  // The 0 after the event type makes the coordinates absolute; 1 would move the pointer by them.
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  // Answered only once the motion before it is done.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool XProbe::one_colour(xcb_window_t window) {
  const auto [x, y] = root_position(window);
  const auto [width, height] = size(window);
  // A window that cannot be read counts as one colour, here and after a failed image request, so a
  // wait for something drawn goes on instead of ending early.
  if (width == 0 || height == 0) return true;
  // Read from the root: what a person sees there, whatever the window's own depth.
  Freed image{xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0x00FFFFFF),
      nullptr)};
  if (!image) return true;
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.reply));
  const std::size_t count = static_cast<std::size_t>(xcb_get_image_data_length(image.reply)) / 4;
  // The plane mask above cleared the unused top byte, so equal colours compare equal.
  return std::all_of(pixels, pixels + count, [&](std::uint32_t pixel) { return pixel == pixels[0]; });
}

std::uint32_t XProbe::root_pixel(int x, int y) {
  Freed image{xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 1, 1, 0x00FFFFFF),
      nullptr)};
  // Thrown because any returned number would pass for a colour.
  if (!image) throw std::runtime_error("cannot read the screen");
  return *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.reply)) & 0x00FFFFFF;
}

velmoranth_core::media::RgbaImage XProbe::area(int x, int y, int width, int height) {
  Freed image{xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr)};
  if (!image) throw std::runtime_error("cannot read the screen");
  const std::uint8_t* bgrx = xcb_get_image_data(image.reply);
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  velmoranth_core::media::RgbaImage rgba{static_cast<std::uint32_t>(width),
                                         static_cast<std::uint32_t>(height),
                                         std::vector<std::uint8_t>(count * 4)};
  for (std::size_t i = 0; i < count; ++i) {
    // Swaps blue and red and makes the pixel opaque, as the fourth byte carries no alpha: bytes 2E
    // 22 21 00 become 21 22 2E FF.
    rgba.pixels[i * 4] = bgrx[i * 4 + 2];
    rgba.pixels[i * 4 + 1] = bgrx[i * 4 + 1];
    rgba.pixels[i * 4 + 2] = bgrx[i * 4];
    rgba.pixels[i * 4 + 3] = 255;
  }
  return rgba;
}

void XProbe::screenshot(const std::filesystem::path& file) {
  // The size is the one the display reported at connection time.
  const velmoranth_core::media::RgbaImage rgba =
      area(0, 0, screen_->width_in_pixels, screen_->height_in_pixels);
  const auto png = velmoranth_core::media::encode_png(rgba);
  if (!png) throw std::runtime_error("cannot encode the screenshot");
  std::filesystem::create_directories(file.parent_path());
  if (!velmoranth_core::platform::write_file(
          file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
    throw std::runtime_error("cannot write " + file.string());
}

}  // namespace velmoranth_test
