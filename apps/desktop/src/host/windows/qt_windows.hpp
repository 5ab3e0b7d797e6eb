#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/window_service.hpp"
#include "apps/window_system.hpp"
#include "host/windows/web_window.hpp"

namespace velmoranth_desktop_lib::host {

// The window service over the application's web windows; the windows are added on the main thread before
// any other thread uses the service.
class QtWindowService final : public WindowService {
 public:
  void add(WebWindow* window);
  // The window with this label, or null; main thread.
  WebWindow* find(std::string_view label) const;

  velmoranth_core::util::Status unminimize(std::string_view label) override;
  velmoranth_core::util::Status show(std::string_view label) override;
  velmoranth_core::util::Status set_focus(std::string_view label) override;
  velmoranth_core::util::Status hide(std::string_view label) override;
  velmoranth_core::util::Status set_outer_position(std::string_view label,
                                                   PhysicalPosition position) override;

  velmoranth_core::util::Result<bool> is_visible(std::string_view label) override;
  velmoranth_core::util::Result<bool> is_focused(std::string_view label) override;
  velmoranth_core::util::Result<PhysicalSize> outer_size(std::string_view label) override;
  velmoranth_core::util::Result<PhysicalPosition> outer_position(std::string_view label) override;

  // The native (X) window of the labelled window, for requests through the window system; 0 when it has
  // none.
  velmoranth_core::apps::WindowHandle native_window(std::string_view label);

 private:
  velmoranth_core::util::Status request(std::string_view label, std::function<void(WebWindow&)> action);
  template <typename T>
  velmoranth_core::util::Result<T> query(std::string_view label, std::function<T(WebWindow&)> read);

  std::map<std::string, WebWindow*, std::less<>> windows_;
};

}  // namespace velmoranth_desktop_lib::host
