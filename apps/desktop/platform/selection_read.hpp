#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "platform/selection_offer.hpp"

namespace velmoranth_desktop_lib::platform {

struct FetchedTarget {
  enum class Status {
    Data,
    // Refused, empty of meaning or too large: the read goes on without it.
    Unusable,
    // The owner stopped answering or the read ran out of time: the read ends with nothing.
    GiveUp,
  };
  Status status = Status::Unusable;
  Bytes bytes;
};

// The clipboard as one read sees it: the targets its owner offers, and their data on demand.
class TargetSource {
 public:
  virtual ~TargetSource() = default;

  // The offered target names in the owner's order.
  virtual const std::vector<std::string>& offered() const = 0;
  virtual FetchedTarget fetch(const std::string& target) = 0;
};

// What the clipboard holds, by a fixed precedence. Files (text/uri-list, else x-special/gnome-copied-files)
// that still exist; else text (UTF8_STRING, text/plain;charset=utf-8, STRING), cut at its first zero, as Rich
// when text/html is usable, unless it is a bare link; else image/png as it is; else the first other image/*
// target that decodes; else the bare link. Nothing when none of these is there.
std::optional<velmoranth_core::clipboard::CapturedClip> read_offered_clip(TargetSource& source);

// The same read over an offer of our own, without asking anyone.
std::optional<velmoranth_core::clipboard::CapturedClip> read_own_offer(const SelectionOffer& offer);

}  // namespace velmoranth_desktop_lib::platform
