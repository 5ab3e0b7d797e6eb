/*
 * Serves this program's clipboard contents to other X clients. A request is matched against the
 * atoms of the current offer, the value is written into a property on the requestor's window, and
 * a notification then reports success or refusal. A value above the connection's property limit
 * becomes an entry in the transfer table instead, and the requestor's property deletions pull it
 * out chunk by chunk. Nothing here locks, so calls must come from one thread, which also has to
 * run expire when next_deadline falls due.
 */
#include "platform/x11/selection_server.hpp"

#include <algorithm>

#include "platform/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace {

// A property of None tells the requestor that the conversion was refused. Otherwise the value must
// already be in that property, since the requestor may read it as soon as this event arrives.
void notify_requestor(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                      xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

// The length counts units of the given format, not bytes: three atoms at format 32 are 3 units and
// 12 bytes.
void put_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  std::uint8_t format, std::size_t units, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(units), data);
}

}  // namespace

// The offer must not be null. offer_atoms_ keeps the order of offer->targets, because answer uses
// a position in one as the index into the other.
void SelectionServer::set_offer(std::shared_ptr<const SelectionOffer> offer, std::uint32_t sequence) {
  offer_atoms_.clear();
  for (const auto& target : offer->targets) offer_atoms_.push_back(x_.atom(target.name));
  offer_ = std::move(offer);
  owned_sequence_ = sequence;
  owned_since_ = XCB_CURRENT_TIME;
}

void SelectionServer::drop_offer() {
  offer_.reset();
  offer_atoms_.clear();
}

void SelectionServer::on_request(const xcb_selection_request_event_t& request, Clock::time_point now) {
  // Clients of the oldest conventions name no property; the target then serves as the property.
  const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  const bool answered = request.selection == x_.clipboard() && offer_ && answer(request, property, now);
  notify_requestor(x_.get(), request, answered ? property : xcb_atom_t{XCB_ATOM_NONE});
}

bool SelectionServer::answer(const xcb_selection_request_event_t& request, xcb_atom_t property,
                             Clock::time_point now) {
  xcb_connection_t* c = x_.get();
  if (request.target == x_.targets()) {
    std::vector<xcb_atom_t> atoms{x_.targets(), x_.timestamp()};
    atoms.insert(atoms.end(), offer_atoms_.begin(), offer_atoms_.end());
    put_property(c, request.requestor, property, XCB_ATOM_ATOM, 32, atoms.size(), atoms.data());
    return true;
  }
  if (request.target == x_.timestamp()) {
    put_property(c, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned_since_);
    return true;
  }
  const auto found = std::find(offer_atoms_.begin(), offer_atoms_.end(), request.target);
  if (request.target == XCB_ATOM_NONE || found == offer_atoms_.end()) return false;
  const Bytes& bytes = offer_->targets[static_cast<std::size_t>(found - offer_atoms_.begin())].bytes;
  if (bytes.size() <= x_.max_property_bytes()) {
    put_property(c, request.requestor, property, request.target, 8, bytes.size(), bytes.data());
    return true;
  }
  // The pointer aims at this one target's bytes but shares ownership of the whole offer, so the
  // bytes outlive drop_offer and set_offer.
  start_transfer(request.requestor, property, request.target, std::shared_ptr<const Bytes>(offer_, &bytes),
                 now);
  return true;
}

void SelectionServer::start_transfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                     std::shared_ptr<const Bytes> data, Clock::time_point now) {
  xcb_connection_t* c = x_.get();
  // The requestor's deletions are what ask for each chunk; watch them before announcing the transfer.
  if (requestor != x_.window()) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
  }
  // INCR announces the size as a lower bound, so a value capped to 32 bits is still true.
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
  put_property(c, requestor, property, x_.incr(), 32, 1, &size);
  transfers_[{requestor, property}] = Transfer{std::move(data), type, 0, now + step_limit_};
}

// With a limit of 100 bytes and 250 to send, successive deletions bring chunks of 100, 100, 50 and
// 0. The first deletion removes the INCR announcement, and the empty chunk is what tells the
// requestor that the data is complete.
void SelectionServer::on_property_notify(const xcb_property_notify_event_t& notify, Clock::time_point now) {
  if (notify.state != XCB_PROPERTY_DELETE) return;
  const auto transfer = transfers_.find({notify.window, notify.atom});
  if (transfer == transfers_.end()) return;
  Transfer& t = transfer->second;
  const std::size_t chunk = std::min(x_.max_property_bytes(), t.data->size() - t.sent);
  put_property(x_.get(), notify.window, notify.atom, t.type, 8, chunk, t.data->data() + t.sent);
  if (chunk == 0) {
    // The empty chunk that ends the transfer has gone out.
    end_transfer(transfer);
    return;
  }
  t.sent += chunk;
  t.deadline = now + step_limit_;
}

// The event mask belongs to the window while transfers are keyed by window and property, so
// watching stops when the window's last transfer is gone. The requestor is copied first because
// erase invalidates the iterator.
void SelectionServer::end_transfer(std::map<TransferKey, Transfer>::iterator transfer) {
  const xcb_window_t requestor = transfer->first.first;
  transfers_.erase(transfer);
  if (requestor == x_.window()) return;
  const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                [&](const auto& other) { return other.first.first == requestor; });
  if (more) return;
  const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(x_.get(), requestor, XCB_CW_EVENT_MASK, &mask);
}

void SelectionServer::on_clear(const xcb_selection_clear_event_t& clear, std::uint32_t sequence) {
  if (clear.selection != x_.clipboard() || clear.owner != x_.window()) return;
  // With ownership taken by request 50, a clear numbered 40 belongs to an earlier ownership and
  // must not drop the current offer.
  if (!at_or_after(sequence, owned_sequence_)) return;
  drop_offer();
}

void SelectionServer::expire(Clock::time_point now) {
  for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
    // end_transfer erases the entry, so its successor is taken first; erasing from a map leaves
    // the other iterators valid.
    const auto next = std::next(transfer);
    if (transfer->second.deadline <= now) {
      VM_LOG_DEBUG(log_target,
                   "a program stopped asking for the rest of the clipboard data ({} of {} bytes sent)",
                   transfer->second.sent, transfer->second.data->size());
      end_transfer(transfer);
    }
    transfer = next;
  }
}

std::optional<Clock::time_point> SelectionServer::next_deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const auto& [key, transfer] : transfers_) {
    if (!earliest || transfer.deadline < *earliest) earliest = transfer.deadline;
  }
  return earliest;
}

}  // namespace velmoranth_desktop_lib::platform::x11
