#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/tray.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmoranth_desktop_lib::host {

// The tray through QSystemTrayIcon with a QMenu. The left button's release shows as a click and the right
// button's release opens the menu; a press does nothing, whichever kind of tray host shows the icon. Main
// thread only; kept for the life of the process.
class QtTray final : public TrayPort {
 public:
  velmoranth_core::util::Status build(const TrayDefinition& definition, TrayHandlers handlers) override;
  void set_checked(std::string_view id, bool checked) override;

 private:
  class EmbeddedIconButtons;

  TrayHandlers handlers_;
  QMenu* menu_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  std::map<std::string, QAction*, std::less<>> check_items_;
};

}  // namespace velmoranth_desktop_lib::host
