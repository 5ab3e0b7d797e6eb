// Prints a line for each change of CLIPBOARD's owner on $DISPLAY, as the X server reports it:
// "<CLOCK_MONOTONIC in microseconds> <new owner's window in hex>", stamped as soon as the notice is read.
// Every process on the machine shares that clock, also across network namespaces, so the stamps of two
// of these on two X servers can be subtracted. A first line "watching" says that the notices are selected;
// the program ends when its X server goes away.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

std::int64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1'000;
}

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "clipboard_owner_stamps: cannot connect to the X server of $DISPLAY\n");
    return 1;
  }
  const auto xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) {
    std::fprintf(stderr, "clipboard_owner_stamps: the X server has no XFixes\n");
    return 1;
  }
  const auto version =
      own(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
  const auto clipboard =
      own(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr));
  if (!version || !clipboard) {
    std::fprintf(stderr, "clipboard_owner_stamps: the X server does not answer\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_xfixes_select_selection_input(connection, root, clipboard->atom,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  // The round trip makes sure that the server has taken the selection before "watching" is said.
  own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  std::printf("watching\n");
  std::fflush(stdout);

  const std::uint8_t selection_notify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
  while (const auto event = own(xcb_wait_for_event(connection))) {
    const std::int64_t at = monotonic_us();
    if ((event->response_type & 0x7f) != selection_notify) continue;
    const auto* notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
    std::printf("%lld %x\n", static_cast<long long>(at), notice->owner);
    std::fflush(stdout);
  }
  return 0;
}
