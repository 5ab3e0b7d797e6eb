#pragma once

#include <map>
#include <string>
#include <string_view>

#include "tray.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmoranth_desktop_lib::host {

// The tray through QSystemTrayIcon with a QMenu. Qt reports the left button's release as a trigger and
// opens the context menu on the right button itself; the press is never reported. Main thread only; kept
// for the life of the process.
class QtTray final : public TrayPort {
 public:
  velmoranth_core::util::Status build(const TrayDefinition& definition, TrayHandlers handlers) override;
  void set_checked(std::string_view id, bool checked) override;

 private:
  TrayHandlers handlers_;
  QMenu* menu_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  std::map<std::string, QAction*, std::less<>> check_items_;
};

}  // namespace velmoranth_desktop_lib::host
