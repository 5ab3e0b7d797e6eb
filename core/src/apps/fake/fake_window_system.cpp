/*
 * Answers window queries from a list in memory, filled by add_window. Activation and
 * set_foreground both change the one value that foreground() reports. Every method holds the same
 * mutex for its whole body, and results are handed out as copies, so no caller keeps a view into
 * the list.
 */
#include "apps/fake/fake_window_system.hpp"

#include <algorithm>

namespace velmoranth_core::apps::fake {

WindowHandle FakeWindowSystem::foreground() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::optional<std::string> FakeWindowSystem::program_file_name(WindowHandle window) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const Window& known) { return known.window.window == window; });
  if (found == windows_.end()) return std::nullopt;
  return found->program;
}

std::vector<TopLevelWindow> FakeWindowSystem::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<TopLevelWindow> listed;
  for (const Window& known : windows_) listed.push_back(known.window);
  return listed;
}

// The timestamp is ignored; an unknown handle leaves the foreground as it was.
bool FakeWindowSystem::activate(WindowHandle window, std::uint32_t) {
  std::lock_guard lock(mutex_);
  const bool known = std::any_of(windows_.begin(), windows_.end(),
                                 [&](const Window& candidate) { return candidate.window.window == window; });
  if (known) foreground_ = window;
  return known;
}

// Handles count up from 0x1000 and then 0x1001, so 0 stays free to mean no window.
WindowHandle FakeWindowSystem::add_window(std::optional<std::string> program, bool visible, bool titled) {
  std::lock_guard lock(mutex_);
  const WindowHandle handle = next_handle_++;
  windows_.push_back({TopLevelWindow{handle, visible, titled}, std::move(program)});
  return handle;
}

// Unlike activate, this takes a handle without looking it up, so 0 or an unlisted window can be in
// front.
void FakeWindowSystem::set_foreground(WindowHandle window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

}  // namespace velmoranth_core::apps::fake
