/*
 * Opens an X connection and prepares what selection transfers need: XFixes, an unmapped window for
 * events, the common atoms and the largest property size. The steps in `open` build on each other,
 * since XFixes must be negotiated before its requests are used and the window must exist before
 * ownership events are selected for it. Later lookups go through two maps, atom by name and name
 * by atom, which are filled together so that an answer in one direction also serves the other.
 */
#include "platform/x11/x11_connection.hpp"

#include <xcb/xfixes.h>

#include <cstdlib>

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    default: return "the display cannot be reached";
  }
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  // XCB allocates replies with malloc and leaves them to the caller, hence `free` as the deleter.
  // A null reply gives an empty pointer that callers can test.
  return {reply, &std::free};
}

}  // namespace

util::Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& display) {
  // Owning the object from the start lets every early return below disconnect through the
  // destructor. That includes a failed connect, because `xcb_connect` returns an object to be
  // released even then.
  std::unique_ptr<X11Connection> x(new X11Connection());
  int screen_number = 0;
  x->connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  if (const int code = xcb_connection_has_error(x->connection_); code != 0) {
    return util::Error::io(util::ErrorKind::Other, connection_error_text(code));
  }
  xcb_connection_t* c = x->connection_;

  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) {
    return util::Error::io(util::ErrorKind::Other, "the display has no XFixes extension");
  }
  x->xfixes_first_event_ = xfixes->first_event;
  // XFixes answers nothing before its version has been asked.
  auto version = owned(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  if (!version) return util::Error::io(util::ErrorKind::Other, "the display does not answer");

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The screen number comes from the display name: ":0.1" gives 1, so one step is taken. If the
  // server has fewer screens, `rem` reaches 0 and the check below reports it.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return util::Error::io(util::ErrorKind::Other, "the display has no such screen");

  x->window_ = xcb_generate_id(c);
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // An input-only window has no depth or border, so both are 0. It is never mapped and serves only
  // as an address for events and properties.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, x->window_, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);

  x->clipboard_ = x->atom("CLIPBOARD");
  x->targets_ = x->atom("TARGETS");
  x->timestamp_ = x->atom("TIMESTAMP");
  x->incr_ = x->atom("INCR");
  if (x->clipboard_ == XCB_ATOM_NONE || x->targets_ == XCB_ATOM_NONE || x->timestamp_ == XCB_ATOM_NONE ||
      x->incr_ == XCB_ATOM_NONE) {
    return util::Error::io(util::ErrorKind::Other, "the display does not answer");
  }
  xcb_xfixes_select_selection_input(c, x->window_, x->clipboard_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);

  // The request length limit is in 4-byte units; a ChangeProperty request spends at most 28 bytes of it
  // on its header (with big requests). Whole units keep every chunk a multiple of 4.
  const std::size_t max_request_bytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
  // With a limit of 65535 units this gives 262140 - 32 = 262108 bytes, still a multiple of 4.
  x->max_property_bytes_ = max_request_bytes - 32;
  // No reply is awaited for the XFixes selection above, so it has to be flushed explicitly to
  // reach the server.
  xcb_flush(c);
  if (x->failed()) return util::Error::io(util::ErrorKind::Other, "the display closed the connection");
  return x;
}

X11Connection::~X11Connection() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// A failed lookup is not stored, so a later call asks the server again.
xcb_atom_t X11Connection::atom(std::string_view name) {
  const std::string key(name);
  if (const auto found = atoms_.find(key); found != atoms_.end()) return found->second;
  auto reply = owned(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()),
      nullptr));
  if (!reply) return XCB_ATOM_NONE;
  atoms_.emplace(key, reply->atom);
  names_.emplace(reply->atom, key);
  return reply->atom;
}

std::vector<std::string> X11Connection::atom_names(std::span<const xcb_atom_t> atoms) {
  // Results keep the positions of `atoms`; a slot that gets no answer stays empty.
  std::vector<std::string> names(atoms.size());
  // All requests go out before the first reply is awaited, so many unknown names cost about one
  // round trip. For three atoms of which the second is known, this holds the indexes 0 and 2.
  std::vector<std::pair<std::size_t, xcb_get_atom_name_cookie_t>> asked;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (const auto found = names_.find(atoms[i]); found != names_.end()) {
      names[i] = found->second;
    } else {
      asked.emplace_back(i, xcb_get_atom_name(connection_, atoms[i]));
    }
  }
  for (const auto& [index, cookie] : asked) {
    auto reply = owned(xcb_get_atom_name_reply(connection_, cookie, nullptr));
    if (!reply) continue;
    // The name in the reply is not null-terminated, so its length must be passed along.
    std::string name(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    names_.emplace(atoms[index], name);
    atoms_.emplace(name, atoms[index]);
    names[index] = std::move(name);
  }
  return names;
}

}  // namespace velmoranth_desktop_lib::platform::x11
