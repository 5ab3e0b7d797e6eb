/*
 * Rewrites the web engine's switches in the environment so that one Blink feature is among the
 * disabled ones, keeping what the user had set there. The text is split into words, the switch is
 * extended or added, and the words are joined again. Doing this twice gives the same result as
 * doing it once.
 */
#include "host/startup/engine_flags.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmoranth_desktop_lib::host {

namespace {

constexpr std::string_view disabled_features_switch = "--disable-blink-features=";
constexpr std::string_view local_unique_names = "FontSrcLocalMatching";

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further space the word ends with the text. Two spaces in a row give end == at,
    // which adds no word.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool lists(std::string_view list, std::string_view feature) {
  std::size_t at = 0;
  // Whole entries are compared, so a longer name that merely contains the feature does not count.
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    if (list.substr(at, end - at) == feature) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string with_host_engine_flags(std::string_view flags) {
  std::vector<std::string> words = words_of(flags);
  // The engine takes the last of a repeated switch, so that one is extended.
  std::string* disabled = nullptr;
  for (std::string& word : words) {
    if (word.starts_with(disabled_features_switch)) disabled = &word;
  }
  if (disabled == nullptr) {
    words.push_back(std::string(disabled_features_switch) + std::string(local_unique_names));
  } else if (const std::string_view list =
                 std::string_view(*disabled).substr(disabled_features_switch.size());
             !lists(list, local_unique_names)) {
    // An empty list takes no comma, while "X" becomes "X,FontSrcLocalMatching". `list` views the
    // string being extended, so it is read before the append.
    if (!list.empty()) *disabled += ',';
    *disabled += local_unique_names;
  }
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

void set_engine_flags() {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", with_host_engine_flags(flags != nullptr ? flags : "").c_str(), 1);
}

}  // namespace velmoranth_desktop_lib::host
