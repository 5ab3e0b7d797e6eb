/*
 * Fetches clipboard contents from their X owner, several conversions at a time, each through a
 * property of its own on our window. start asks the owner; on_selection_notify takes the answer,
 * either the whole value or the INCR mark, after which on_property_notify collects the chunks.
 * Each path ends in finish, which hands the result to the conversion's callback. The caller feeds
 * in the events and calls expire by the time next_deadline names.
 */
#include "platform/x11/selection_receiver.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace velmoranth_desktop_lib::platform::x11 {

namespace {

// One GetProperty reply carries at most this many 4-byte units; larger values are read in pieces.
constexpr std::uint32_t property_read_units = 1u << 22;

}  // namespace

// Reuses the property that has been free longest and makes a new name only when none is free, so
// the number of atoms follows the number of conversions running at once.
std::optional<xcb_atom_t> SelectionReceiver::take_property_atom() {
  if (!free_properties_.empty()) {
    const xcb_atom_t atom = free_properties_.front();
    free_properties_.pop_front();
    return atom;
  }
  const xcb_atom_t atom = x_.atom("VELMORANTH_SELECTION_" + std::to_string(properties_made_++));
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  return atom;
}

void SelectionReceiver::start(xcb_atom_t target, std::size_t max_bytes, Clock::time_point deadline,
                              Clock::time_point now, Done done) {
  // Without a target or a property the callback runs at once, before start returns.
  const std::optional<xcb_atom_t> property = target == XCB_ATOM_NONE ? std::nullopt : take_property_atom();
  if (!property) {
    done(Conversion{Conversion::Status::Refused, {}, XCB_ATOM_NONE, 0});
    return;
  }
  Active active;
  active.target = target;
  active.order = next_order_++;
  active.max_bytes = max_bytes;
  // Two limits apply: this one covers the wait for the next answer and is renewed by progress,
  // while `deadline` bounds the whole conversion and stays put.
  active.step_deadline = now + step_limit_;
  active.deadline = deadline;
  active.done = std::move(done);
  active_.emplace(*property, std::move(active));
  xcb_convert_selection(x_.get(), x_.window(), x_.clipboard(), target, *property, XCB_CURRENT_TIME);
}

void SelectionReceiver::on_selection_notify(const xcb_selection_notify_event_t& notify,
                                            Clock::time_point now) {
  if (notify.requestor != x_.window() || notify.selection != x_.clipboard()) return;
  if (notify.property == XCB_ATOM_NONE) {
    // A refusal names no property; it answers the oldest waiting conversion of that target.
    Iterator oldest = active_.end();
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      // An incremental conversion already has its answer, so a refusal cannot be meant for it.
      if (it->second.incremental || it->second.target != notify.target) continue;
      if (oldest == active_.end() || it->second.order < oldest->second.order) oldest = it;
    }
    if (oldest != active_.end()) finish(oldest, Conversion::Status::Refused);
    return;
  }
  const auto active = active_.find(notify.property);
  if (active == active_.end() || active->second.incremental) return;
  if (!take_value(notify.property, active->second)) {
    finish(active, active->second.result.status);
    return;
  }
  if (active->second.result.type != x_.incr()) {
    finish(active, Conversion::Status::Data);
    return;
  }
  // Deleting the INCR property (done by the read) asks for the first chunk.
  active->second.incremental = true;
  // The value read so far was only the INCR mark, not data. Clearing the type lets the first chunk
  // set the real type and format.
  active->second.result.bytes.clear();
  active->second.result.type = XCB_ATOM_NONE;
  active->second.step_deadline = now + step_limit_;
}

void SelectionReceiver::on_property_notify(const xcb_property_notify_event_t& notify, Clock::time_point now) {
  // Our own deletions raise this event too, with another state, and are passed over.
  if (notify.window != x_.window() || notify.state != XCB_PROPERTY_NEW_VALUE) return;
  const auto active = active_.find(notify.atom);
  // A value written in one go also raises this event; it is left for on_selection_notify to read.
  if (active == active_.end() || !active->second.incremental) return;
  const std::size_t before = active->second.result.bytes.size();
  if (!take_value(notify.atom, active->second)) {
    finish(active, active->second.result.status);
    return;
  }
  // A chunk of length zero marks the end of an incremental transfer.
  if (active->second.result.bytes.size() == before) {
    finish(active, Conversion::Status::Data);
    return;
  }
  active->second.step_deadline = now + step_limit_;
}

bool SelectionReceiver::take_value(xcb_atom_t property, Active& active) {
  xcb_connection_t* c = x_.get();
  Conversion& result = active.result;
  // The offset counts 4-byte units. A 20 MiB value comes as 16 MiB with 4 MiB left, then from
  // offset 4194304 with nothing left. The server deletes the property only with the last piece,
  // and that deletion tells an incremental owner to send more.
  for (std::uint32_t offset = 0;;) {
    auto* raw = xcb_get_property_reply(
        c,
        xcb_get_property(c, 1, x_.window(), property, XCB_GET_PROPERTY_TYPE_ANY, offset, property_read_units),
        nullptr);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(raw, &std::free);
    if (!reply) {
      result.status = x_.failed() ? Conversion::Status::Lost : Conversion::Status::Refused;
      return false;
    }
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    // Adds what is held, this piece and the rest still on the server, so an oversized value is
    // turned down before it is copied. Earlier chunks count as well.
    if (result.bytes.size() + length + reply->bytes_after > active.max_bytes) {
      // The read deletes nothing while bytes remain, so the property is removed here.
      xcb_delete_property(c, x_.window(), property);
      result.status = Conversion::Status::TooLarge;
      return false;
    }
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    result.bytes.insert(result.bytes.end(), value, value + length);
    if (result.type == XCB_ATOM_NONE) {
      result.type = reply->type;
      result.format = reply->format;
    }
    if (reply->bytes_after == 0) return true;
    offset += static_cast<std::uint32_t>(length / 4);
  }
}

void SelectionReceiver::finish(Iterator active, Conversion::Status status) {
  const xcb_atom_t property = active->first;
  // Moved out first because erase destroys the entry. The callback comes last, when the table no
  // longer holds this conversion, so it may start another.
  Active done = std::move(active->second);
  active_.erase(active);
  // A property whose conversion did not end normally may still be written by a late owner; it is not used
  // again, so that such data can never mix into a later conversion.
  if (status == Conversion::Status::Data || status == Conversion::Status::Refused) {
    free_properties_.push_back(property);
  }
  done.result.status = status;
  if (status != Conversion::Status::Data) done.result.bytes.clear();
  done.done(std::move(done.result));
}

void SelectionReceiver::expire(Clock::time_point now) {
  for (auto active = active_.begin(); active != active_.end();) {
    // Taken beforehand because finish erases the current entry.
    const auto next = std::next(active);
    if (active->second.step_deadline <= now || active->second.deadline <= now) {
      finish(active, Conversion::Status::TimedOut);
    }
    active = next;
  }
}

// Asks for the first entry anew each round, since finish erases it. A conversion that a callback
// starts meanwhile is failed as well.
void SelectionReceiver::fail_all(Conversion::Status status) {
  while (!active_.empty()) finish(active_.begin(), status);
}

std::optional<Clock::time_point> SelectionReceiver::next_deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const auto& [property, active] : active_) {
    // Whichever limit comes first counts. expire compares with <=, so calling it at exactly this
    // time ends the conversion.
    const Clock::time_point due = std::min(active.step_deadline, active.deadline);
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

}  // namespace velmoranth_desktop_lib::platform::x11
