/*
 * Turns the JSON text of a bridge's snapshot into plain structs that a test can search.
 * read_snapshot parses the text once and copies the members it knows into a SnapshotView, reading
 * each through a small helper that puts a default in place of a missing or unreadable value. The
 * lookups then scan the filled vectors and return a pointer into them, or null when nothing
 * matches. Such a pointer holds only as long as the view lives and its vectors stay unchanged, so
 * keep the view in a variable while using the entry.
 */
#include "namespaces/snapshot_view.hpp"

#include <algorithm>

#include "util/json.hpp"

namespace velmoranth_e2e {

namespace json = velmoranth_core::util::json;

namespace {

// An absent member and one that as_text rejects both give an empty string, so a caller cannot tell
// these cases from a text that is really empty.
std::string text_of(const json::Value& object, std::string_view name) {
  const auto member = object.find(name);
  if (!member) return {};
  auto text = json::as_text(*member);
  return text ? std::move(text).value() : std::string();
}

std::optional<std::string> optional_text_of(const json::Value& object, std::string_view name) {
  const auto member = object.find(name);
  if (!member) return std::nullopt;
  auto text = json::as_optional_text(*member);
  // The read yields an optional of its own, so a failed read and a value without text both end as
  // nullopt.
  return text ? std::move(text).value() : std::nullopt;
}

std::uint64_t number_of(const json::Value& object, std::string_view name) {
  const auto member = object.find(name);
  if (!member) return 0;
  const auto number = json::as_u64(*member);
  return number ? *number : 0;
}

bool flag_of(const json::Value& object, std::string_view name) {
  const auto member = object.find(name);
  if (!member) return false;
  const auto flag = json::as_bool(*member);
  // False both when the read fails and when the value read is false.
  return flag && *flag;
}

}  // namespace

const DeviceView* SnapshotView::device(const std::string& id) const {
  const auto found = std::ranges::find(devices, id, &DeviceView::id);
  return found == devices.end() ? nullptr : &*found;
}

// An entry without a text never matches, not even a search for "", because an unset optional
// differs from one holding an empty string. With several equal texts the first in history order
// wins.
const EntryView* SnapshotView::text_entry(const std::string& text) const {
  const auto found = std::ranges::find(history, std::optional<std::string>(text), &EntryView::text);
  return found == history.end() ? nullptr : &*found;
}

const EntryView* SnapshotView::entry_of_kind(const std::string& kind,
                                             const std::optional<std::string>& name) const {
  // Without a name the first entry of the kind matches; with one, an entry that has no name is
  // passed over.
  const auto found = std::ranges::find_if(
      history, [&](const EntryView& entry) { return entry.kind == kind && (!name || entry.name == name); });
  return found == history.end() ? nullptr : &*found;
}

SnapshotView read_snapshot(std::string_view text) {
  SnapshotView view;
  const auto parsed = json::parse(text);
  // Text that does not parse gives the same view as an object with none of these members.
  if (!parsed) return view;
  if (const auto me = parsed->find("me")) view.ownId = text_of(*me, "id");
  if (const auto devices = parsed->find("devices")) {
    for (const auto& device : devices->items()) {
      // Designated initializers must follow the order in which the struct declares its fields.
      view.devices.push_back({.id = text_of(device, "id"),
                              .address = optional_text_of(device, "address"),
                              .port = number_of(device, "port"),
                              .paired = flag_of(device, "paired"),
                              .online = flag_of(device, "online"),
                              .lastError = optional_text_of(device, "lastError"),
                              .pending = number_of(device, "pending")});
    }
  }
  if (const auto history = parsed->find("history")) {
    for (const auto& entry : history->items()) {
      view.history.push_back({.id = text_of(entry, "id"),
                              .kind = text_of(entry, "kind"),
                              .text = optional_text_of(entry, "text"),
                              .name = optional_text_of(entry, "name"),
                              .sourceId = optional_text_of(entry, "sourceId"),
                              .pinned = flag_of(entry, "pinned"),
                              .rich = optional_text_of(entry, "rich"),
                              .thumb = optional_text_of(entry, "thumb"),
                              .width = number_of(entry, "width"),
                              .height = number_of(entry, "height")});
    }
  }
  if (const auto transfers = parsed->find("transfers")) {
    for (const auto& transfer : transfers->items()) {
      // Document order is kept, so front() is the first transfer listed.
      view.transfers.push_back({.id = text_of(transfer, "id"),
                                .direction = text_of(transfer, "direction"),
                                .done = number_of(transfer, "done"),
                                .total = number_of(transfer, "total")});
    }
  }
  if (const auto incoming = parsed->find("incoming")) {
    for (const auto& request : incoming->items())
      view.incoming.push_back({.requestId = text_of(request, "requestId"), .code = text_of(request, "code")});
  }
  if (const auto outgoing = parsed->find("outgoing")) view.outgoingCode = optional_text_of(*outgoing, "code");
  return view;
}

}  // namespace velmoranth_e2e
