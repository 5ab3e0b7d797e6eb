/*
 * Builds the update JSON through a Writer, whose take() hands over the text once the object is
 * closed, so end_object() comes first.
 */
#include "updater/update_info_json.hpp"

#include "util/json.hpp"

namespace velmoranth_desktop_lib::updater {

std::string update_info_json(const UpdateInfo& info) {
  velmoranth_core::util::json::Writer writer;
  writer.begin_object();
  writer.key("version").string(info.version);
  writer.key("current").string(info.current);
  writer.key("notes").optional_string(info.notes);
  writer.end_object();
  return writer.take();
}

}  // namespace velmoranth_desktop_lib::updater
