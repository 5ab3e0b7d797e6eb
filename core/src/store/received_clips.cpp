/*
 * Turns the received clips into a JSON array and back, keeping their order and neither sorting nor
 * dropping duplicates. Loading goes through load_json to decode_received_clips; for saving,
 * received_clips_json only makes the text and leaves the writing to its caller.
 */
#include "store/received_clips.hpp"

#include "util/json_fields.hpp"

namespace velmoranth_core::store {

namespace json = util::json;

namespace {

// The keys must match those in received_clips_json, which writes all three for each clip.
util::Result<ReceivedClip> decode_clip(const json::Value& value) {
  ReceivedClip clip;
  VM_TRY_STATUS(json::decode_fields(value, "struct ReceivedClip",
                                    {
                                        {"peerId", true, json::into(clip.peerId, json::as_text)},
                                        {"clipId", true, json::into(clip.clipId, json::as_text)},
                                        {"ts", true, json::into(clip.ts, json::as_i64)},
                                    }));
  return clip;
}

}  // namespace

std::string received_clips_json(const ReceivedClips& clips) {
  json::Writer out(json::Style::Pretty);
  out.begin_array();
  for (const auto& clip : clips) {
    out.begin_object()
        .key("peerId")
        .string(clip.peerId)
        .key("clipId")
        .string(clip.clipId)
        .key("ts")
        .number(clip.ts)
        .end_object();
  }
  out.end_array();
  return out.take();
}

util::Result<ReceivedClips> decode_received_clips(const json::Value& value) {
  VM_TRY(std::vector<ReceivedClip> list, json::decode_list(value, decode_clip));
  // decode_list gives a vector, so the clips are moved over into the deque, strings and all. The
  // first array element becomes the front, which keeps the oldest clip there.
  return ReceivedClips(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

LoadedReceivedClips load_received_clips(const std::filesystem::path& data_dir) {
  LoadedRecord<ReceivedClips> loaded =
      load_json<ReceivedClips>(data_dir / "received_clips.json", decode_received_clips);
  return LoadedReceivedClips{.clips = std::move(loaded.record).value_or(ReceivedClips{}),
                             .load = std::move(loaded.load)};
}

}  // namespace velmoranth_core::store
