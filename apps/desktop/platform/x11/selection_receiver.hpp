#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "platform/selection_offer.hpp"
#include "platform/x11/x11_connection.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

using Clock = std::chrono::steady_clock;

struct Conversion {
  enum class Status {
    Data,
    // The owner refused the target, or there is no owner.
    Refused,
    // No answer, or no next chunk, within the step limit; or the read's deadline passed.
    TimedOut,
    // More data than the read may still take in.
    TooLarge,
    // The display is gone.
    Lost,
  };
  Status status = Status::Refused;
  Bytes bytes;
  // The property's type and format as the owner wrote them.
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
};

// Asks the CLIPBOARD owner for targets: ConvertSelection into a property of our own window, then the data
// in one piece or in increments (INCR). Several conversions run at once, each in its own property.
class SelectionReceiver {
 public:
  using Done = std::function<void(Conversion)>;

  SelectionReceiver(X11Connection& x, std::chrono::milliseconds step_limit)
      : x_(x), step_limit_(step_limit) {}

  void start(xcb_atom_t target, std::size_t max_bytes, Clock::time_point deadline, Clock::time_point now,
             Done done);
  void on_selection_notify(const xcb_selection_notify_event_t& notify, Clock::time_point now);
  // A new value in one of our properties: the next chunk of an incremental transfer.
  void on_property_notify(const xcb_property_notify_event_t& notify, Clock::time_point now);

  void expire(Clock::time_point now);
  void fail_all(Conversion::Status status);
  std::optional<Clock::time_point> next_deadline() const;

 private:
  struct Active {
    xcb_atom_t target = XCB_ATOM_NONE;
    std::uint64_t order = 0;
    bool incremental = false;
    std::size_t max_bytes = 0;
    Clock::time_point step_deadline;
    Clock::time_point deadline;
    Conversion result;
    Done done;
  };
  using Iterator = std::map<xcb_atom_t, Active>::iterator;

  std::optional<xcb_atom_t> take_property_atom();
  // Reads the whole value of our property and deletes it; false when the read failed or was too large.
  bool take_value(xcb_atom_t property, Active& active);
  void finish(Iterator active, Conversion::Status status);

  X11Connection& x_;
  std::chrono::milliseconds step_limit_;
  std::map<xcb_atom_t, Active> active_;
  std::deque<xcb_atom_t> free_properties_;
  std::uint64_t next_order_ = 0;
  std::uint32_t properties_made_ = 0;
};

}  // namespace velmoranth_desktop_lib::platform::x11
