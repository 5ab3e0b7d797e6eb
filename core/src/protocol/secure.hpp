#pragma once

// The sealed message family: what paired devices exchange inside sealed frames.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/clip_kind.hpp"
#include "util/result.hpp"

namespace velmoranth_core::protocol {

// The offer of one history entry. Compact JSON keys, in this order: "id", "kind", "text"*, "name"*, "mime"*,
// "size", "ts", "origin", "originName", "originPlatform", "backlog"**, "sensitive"**, "html"*, "rtf"*,
// "resume"* (* only when present, ** only when true).
struct ClipMeta {
  std::string id;  // a UUID text: the receiver names files and its history entry after it
  store::ClipKind kind = store::ClipKind::Text;
  std::optional<std::string> text;
  std::optional<std::string> name;
  std::optional<std::string> mime;
  std::uint64_t size = 0;
  std::int64_t ts = 0;
  std::string origin;
  std::string originName;
  std::string originPlatform;
  bool backlog = false;
  bool sensitive = false;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  std::optional<std::string> resume;

  bool operator==(const ClipMeta&) const = default;
};

// One item of a history batch. Keys: "text", "ts", "pinned" (only when true), "originName", "originPlatform".
struct HistItem {
  std::string text;
  std::int64_t ts = 0;
  bool pinned = false;
  std::string originName;
  std::string originPlatform;

  bool operator==(const HistItem&) const = default;
};

struct SecureMsg {
  using Clip = ClipMeta;

  struct Unpair {
    bool operator==(const Unpair&) const = default;
  };

  // Keys: "items", always written, also when empty.
  struct History {
    std::vector<HistItem> items;

    bool operator==(const History&) const = default;
  };

  // Keys: "hash", "text" (only when present), "pinned" (always, false included).
  struct Pin {
    std::string hash;
    std::optional<std::string> text;
    bool pinned = false;

    bool operator==(const Pin&) const = default;
  };

  std::variant<Clip, Unpair, History, Pin> message;

  bool operator==(const SecureMsg&) const = default;
};

// Compact JSON with "type" first; the plaintext of one sealed frame.
std::string encode_secure_msg(const SecureMsg& message);

// One JSON object selected by its "type" member. A clip's `id` must be a UUID text (invalid value otherwise).
util::Result<SecureMsg> decode_secure_msg(std::string_view plaintext);

}  // namespace velmoranth_core::protocol
