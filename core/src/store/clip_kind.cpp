/*
 * Turns a JSON string into a ClipKind through its index in clip_kind_texts.
 */
#include "store/clip_kind.hpp"

namespace velmoranth_core::store {

util::Result<ClipKind> read_clip_kind(const util::json::Value& value) {
  VM_TRY(const std::size_t index, util::json::as_variant(value, clip_kind_texts));
  return static_cast<ClipKind>(index);
}

}  // namespace velmoranth_core::store
