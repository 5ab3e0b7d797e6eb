#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/selection_offer.hpp"
#include "platform/x11/x11_connection.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

using Clock = std::chrono::steady_clock;

// Answers other programs' requests for CLIPBOARD while we own it: TARGETS, TIMESTAMP and the targets of our
// offer, data larger than one request in increments (INCR). Several increment transfers run at once, keyed
// by requestor window and property; each keeps its data alive by itself, so a new write or the loss of the
// clipboard does not cut a transfer short, and each has its own time limit.
class SelectionServer {
 public:
  SelectionServer(X11Connection& x, std::chrono::milliseconds step_limit) : x_(x), step_limit_(step_limit) {}

  // Our offer from the SetSelectionOwner request with sequence number `sequence` on.
  void set_offer(std::shared_ptr<const SelectionOffer> offer, std::uint32_t sequence);
  void drop_offer();
  const std::shared_ptr<const SelectionOffer>& offer() const { return offer_; }
  // The server's time of our ownership, which TIMESTAMP answers.
  void set_owned_since(xcb_timestamp_t time) { owned_since_ = time; }

  void on_request(const xcb_selection_request_event_t& request, Clock::time_point now);
  // Another program took CLIPBOARD; `sequence` is the event's full sequence number, which tells a clear
  // meant for an earlier ownership of ours from one meant for the current one.
  void on_clear(const xcb_selection_clear_event_t& clear, std::uint32_t sequence);
  // A property change on another program's window: the deletion that asks for the next chunk.
  void on_property_notify(const xcb_property_notify_event_t& notify, Clock::time_point now);

  void expire(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;

 private:
  struct Transfer {
    std::shared_ptr<const Bytes> data;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::size_t sent = 0;
    Clock::time_point deadline;
  };
  using TransferKey = std::pair<xcb_window_t, xcb_atom_t>;

  bool answer(const xcb_selection_request_event_t& request, xcb_atom_t property, Clock::time_point now);
  void start_transfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                      std::shared_ptr<const Bytes> data, Clock::time_point now);
  void end_transfer(std::map<TransferKey, Transfer>::iterator transfer);

  X11Connection& x_;
  std::chrono::milliseconds step_limit_;
  std::shared_ptr<const SelectionOffer> offer_;
  // The atoms of the offer's targets, in its order.
  std::vector<xcb_atom_t> offer_atoms_;
  std::uint32_t owned_sequence_ = 0;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  std::map<TransferKey, Transfer> transfers_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
