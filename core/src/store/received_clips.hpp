#pragma once

// The file clips received lately and "received_clips.json": one JSON array, oldest first, so that a clip
// sent again after a restart is still known for one already taken.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/state_file.hpp"
#include "util/json.hpp"

namespace velmoranth_core::store {

struct ReceivedClip {
  std::string peerId;
  std::string clipId;
  std::int64_t ts = 0;  // Unix ms when it arrived

  bool operator==(const ReceivedClip&) const = default;
};

using ReceivedClips = std::deque<ReceivedClip>;

std::string received_clips_json(const ReceivedClips& clips);
util::Result<ReceivedClips> decode_received_clips(const util::json::Value& value);

struct LoadedReceivedClips {
  ReceivedClips clips;
  StateFileLoad load;
};

// "received_clips.json" of the data folder, empty when missing or unusable.
LoadedReceivedClips load_received_clips(const std::filesystem::path& data_dir);

}  // namespace velmoranth_core::store
