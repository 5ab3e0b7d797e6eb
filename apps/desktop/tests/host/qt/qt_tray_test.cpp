#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <string>
#include <vector>

#include "host/windows/qt_tray.hpp"

using namespace velmoranth_desktop_lib;

namespace {

QAction* menu_action(const QString& label) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      for (QAction* action : menu->actions())
        if (action->text() == label) return action;
    }
  }
  return nullptr;
}

}  // namespace

// The pause item's mark must show the engine's state, which only the snapshot reports: a click asks for
// the change and leaves the mark alone, and setting the mark triggers nothing.
TEST(QtTray, AClickReportsTheItemAndOnlyTheSnapshotMovesItsMark) {
  int argc = 1;
  char name[] = "qt_tray_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  host::QtTray tray;
  std::vector<std::string> chosen;
  ASSERT_TRUE(tray.build(tray_definition(), {.on_menu = [&](std::string_view id) { chosen.emplace_back(id); },
                                             .on_icon = [](const TrayIconEvent&) {}}));
  QAction* pause = menu_action("동기화 일시정지");
  ASSERT_NE(pause, nullptr);

  pause->trigger();
  EXPECT_FALSE(pause->isChecked()) << "the click moved the mark before any snapshot";
  tray.set_checked("pause", true);
  EXPECT_TRUE(pause->isChecked());
  pause->trigger();
  EXPECT_TRUE(pause->isChecked()) << "the click moved the mark before any snapshot";
  tray.set_checked("pause", false);
  EXPECT_FALSE(pause->isChecked());
  menu_action("Velmoranth 열기")->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"pause", "pause", "open"}));
}
