#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// Whether sequence number `a` was sent at or after `b`, across the wrap of the 32-bit counter.
inline bool at_or_after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

// One X connection with XFixes and a hidden window that sees property changes and CLIPBOARD ownership
// changes. Used by one thread only.
class X11Connection {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable).
  static velmoranth_core::util::Result<std::unique_ptr<X11Connection>> open(const std::string& display);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t window() const { return window_; }
  int fd() const { return xcb_get_file_descriptor(connection_); }
  bool failed() const { return xcb_connection_has_error(connection_) != 0; }
  std::uint8_t xfixes_first_event() const { return xfixes_first_event_; }
  // The largest property value one request may carry; larger data goes in increments.
  std::size_t max_property_bytes() const { return max_property_bytes_; }

  xcb_atom_t clipboard() const { return clipboard_; }
  xcb_atom_t targets() const { return targets_; }
  xcb_atom_t timestamp() const { return timestamp_; }
  xcb_atom_t incr() const { return incr_; }

  // The atom of a name, interned on first use; XCB_ATOM_NONE when the server does not answer.
  xcb_atom_t atom(std::string_view name);
  // The names of atoms, asked together; an atom the server does not know gives an empty name.
  std::vector<std::string> atom_names(std::span<const xcb_atom_t> atoms);

 private:
  X11Connection() = default;

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::uint8_t xfixes_first_event_ = 0;
  std::size_t max_property_bytes_ = 0;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t targets_ = XCB_ATOM_NONE;
  xcb_atom_t timestamp_ = XCB_ATOM_NONE;
  xcb_atom_t incr_ = XCB_ATOM_NONE;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::unordered_map<xcb_atom_t, std::string> names_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
