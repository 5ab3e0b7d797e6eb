#pragma once

// The parts of a bridge's snapshot (the "snapshot" command's answer) that the scenario looks at, read from
// its JSON text. Missing or mistyped members read as empty, which the steps' checks then report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoranth_e2e {

struct DeviceView {
  std::string id;
  std::optional<std::string> address;
  std::uint64_t port = 0;
  bool paired = false;
  bool online = false;
  std::optional<std::string> lastError;
  std::uint64_t pending = 0;
};

struct EntryView {
  std::string id;
  std::string kind;
  std::optional<std::string> text;
  std::optional<std::string> name;
  std::optional<std::string> sourceId;
  bool pinned = false;
  // The rich text's side file, an image's thumbnail and its size.
  std::optional<std::string> rich;
  std::optional<std::string> thumb;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct TransferView {
  std::string id;
  std::string direction;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

struct IncomingView {
  std::string requestId;
  std::string code;
};

struct SnapshotView {
  std::string ownId;
  std::vector<DeviceView> devices;
  std::vector<EntryView> history;
  std::vector<TransferView> transfers;
  std::vector<IncomingView> incoming;
  std::optional<std::string> outgoingCode;

  const DeviceView* device(const std::string& id) const;
  const EntryView* text_entry(const std::string& text) const;
  // The newest entry of `kind` ("image", "file", …), with `name` when one is given.
  const EntryView* entry_of_kind(const std::string& kind, const std::optional<std::string>& name = {}) const;
};

SnapshotView read_snapshot(std::string_view json);

}  // namespace velmoranth_e2e
