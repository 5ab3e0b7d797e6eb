/*
 * Writes an update's fields to JSON in a fixed key order; the writer turns absent notes into null.
 */
#include "updater/update_info.hpp"

#include "util/json.hpp"

namespace velmoranth_desktop_lib::updater {

std::string update_info_json(const UpdateInfo& info) {
  velmoranth_core::util::json::Writer out;
  out.begin_object();
  out.key("version").string(info.version);
  out.key("current").string(info.current);
  out.key("notes").optional_string(info.notes);
  out.end_object();
  return out.take();
}

}  // namespace velmoranth_desktop_lib::updater
