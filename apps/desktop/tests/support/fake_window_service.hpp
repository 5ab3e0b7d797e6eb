/*
 * Stands in for the window service with a map of plain structs and no display. Each override hands
 * its request name and a small lambda to one of two private templates, which record the call, look
 * up the label and then either refuse or run the lambda. Tests steer it by editing the public
 * windows and failing members and read the outcome from calls and the window states. Nothing is
 * locked, so use from several threads at once needs outside ordering.
 */
#pragma once

// Windows for logic tests: every request is recorded as "<request> <label>", labels without a window and
// requests set to fail answer errors, and the state follows the requests that succeed.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_service.hpp"

namespace velmoranth_test {

class FakeWindowService final : public velmoranth_desktop_lib::WindowService {
 public:
  struct Window {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    // No request changes the size; a test that needs one sets it here.
    velmoranth_desktop_lib::PhysicalSize size;
    velmoranth_desktop_lib::PhysicalPosition position;
  };

  // A label given twice yields one window, and an empty list makes each request answer an error
  // until a test adds a window.
  explicit FakeWindowService(std::vector<std::string> labels = {"main", "quick"}) {
    for (auto& label : labels) windows[label] = {};
  }

  velmoranth_core::util::Status unminimize(std::string_view label) override {
    return request("unminimize", label, [](Window& window) { window.minimized = false; });
  }
  velmoranth_core::util::Status show(std::string_view label) override {
    return request("show", label, [](Window& window) { window.visible = true; });
  }
  // Leaves the other windows alone: after focusing "main" and then "quick", both read as focused.
  velmoranth_core::util::Status set_focus(std::string_view label) override {
    return request("set_focus", label, [](Window& window) { window.focused = true; });
  }
  // A hidden window loses its focus as well, so is_focused() answers false afterwards.
  velmoranth_core::util::Status hide(std::string_view label) override {
    return request("hide", label, [](Window& window) {
      window.visible = false;
      window.focused = false;
    });
  }
  velmoranth_core::util::Status set_outer_position(
      std::string_view label, velmoranth_desktop_lib::PhysicalPosition position) override {
    return request("set_outer_position", label, [position](Window& window) { window.position = position; });
  }
  // Queries are recorded too, so a test comparing the whole call list has to expect them.
  velmoranth_core::util::Result<bool> is_visible(std::string_view label) override {
    return read<bool>("is_visible", label, [](const Window& window) { return window.visible; });
  }
  velmoranth_core::util::Result<bool> is_focused(std::string_view label) override {
    return read<bool>("is_focused", label, [](const Window& window) { return window.focused; });
  }
  velmoranth_core::util::Result<velmoranth_desktop_lib::PhysicalSize> outer_size(
      std::string_view label) override {
    return read<velmoranth_desktop_lib::PhysicalSize>("outer_size", label,
                                                      [](const Window& window) { return window.size; });
  }
  velmoranth_core::util::Result<velmoranth_desktop_lib::PhysicalPosition> outer_position(
      std::string_view label) override {
    return read<velmoranth_desktop_lib::PhysicalPosition>(
        "outer_position", label, [](const Window& window) { return window.position; });
  }

  // The transparent comparator lets find() take a string_view without building a string. Indexing
  // with an unknown label adds a window, which then counts as existing.
  std::map<std::string, Window, std::less<>> windows;
  std::vector<std::string> calls;
  // Requests by name ("show") that answer an error and change nothing.
  std::set<std::string, std::less<>> failing;

 private:
  velmoranth_core::util::Error refused(std::string_view what, std::string_view label) {
    return velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::Other,
                                        std::string(what) + " " + std::string(label) + " refused");
  }

  // Records before it checks, so refused requests appear in calls as well. With "show" in failing,
  // show("main") adds "show main", leaves visible as it was and answers "show main refused".
  template <typename Change>
  velmoranth_core::util::Status request(std::string_view what, std::string_view label, Change change) {
    calls.push_back(std::string(what) + " " + std::string(label));
    const auto found = windows.find(label);
    if (found == windows.end() || failing.contains(what)) return refused(what, label);
    change(found->second);
    return {};
  }

  // T has to be named by the caller because it appears only in the return type. The refusal rules
  // are those of request(), but the window is only read.
  template <typename T, typename Read>
  velmoranth_core::util::Result<T> read(std::string_view what, std::string_view label, Read read_window) {
    calls.push_back(std::string(what) + " " + std::string(label));
    const auto found = windows.find(label);
    if (found == windows.end() || failing.contains(what)) return refused(what, label);
    return read_window(found->second);
  }
};

}  // namespace velmoranth_test
