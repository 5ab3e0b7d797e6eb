#include "host/bridge/held_snapshots.hpp"

#include <cstddef>

namespace velmoranth_desktop_lib::host {

namespace {

constexpr std::string_view json_space = " \t\r\n";

}  // namespace

bool carries_history(std::string_view json) {
  // The history comes after the few small members before it, and a snapshot without it is small: the scan
  // stops there or reads little.
  int depth = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      const std::size_t start = i + 1;
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
      if (i >= json.size()) return false;
      if (depth != 1 || json.substr(start, i - start) != "history") continue;
      const std::size_t colon = json.find_first_not_of(json_space, i + 1);
      // A text value "history", not the member's name.
      if (colon == std::string_view::npos || json[colon] != ':') continue;
      const std::size_t value = json.find_first_not_of(json_space, colon + 1);
      return value != std::string_view::npos && json[value] == '[';
    }
  }
  return false;
}

void hold_snapshot(HeldSnapshots& held, std::string_view snapshot_json) {
  if (carries_history(snapshot_json)) {
    held.with_history.assign(snapshot_json);
    held.latest.clear();
  } else {
    held.latest.assign(snapshot_json);
  }
}

}  // namespace velmoranth_desktop_lib::host
