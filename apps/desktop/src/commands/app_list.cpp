/*
 * Reduces a list with one entry per window to one entry per program: a sort brings entries with
 * equal lower-cased names together, then one pass keeps the first of each run.
 */
#include "commands/app_list.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "util/unicode.hpp"

namespace velmoranth_desktop_lib::commands {

using velmoranth_core::store::AppRef;

std::vector<AppRef> distinct_apps_by_name(std::vector<AppRef> apps) {
  struct Keyed {
    std::string key;
    AppRef app;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(apps.size());
  for (AppRef& app : apps) {
    // Taken before the move below empties app.name.
    std::string key = velmoranth_core::util::to_lower(app.name);
    keyed.push_back(Keyed{std::move(key), std::move(app)});
  }
  std::ranges::stable_sort(keyed, {}, &Keyed::key);
  std::vector<AppRef> listed;
  listed.reserve(keyed.size());
  for (Keyed& one : keyed) {
    // Ids a, a, b become a, b.
    if (!listed.empty() && listed.back().id == one.app.id) continue;
    listed.push_back(std::move(one.app));
  }
  return listed;
}

}  // namespace velmoranth_desktop_lib::commands
