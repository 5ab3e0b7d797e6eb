// The Qt tray in a real XEmbed tray host (trayer) on a private Xvfb, clicked through XTest: a press does
// nothing, the release acts.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include "host/windows/qt_tray.hpp"
#include "support/x_session.hpp"

using namespace velmoranth_desktop_lib;
using velmoranth_test::Child;
using velmoranth_test::Xvfb;

namespace {

// Runs the event loop until `done` holds; false when the hang limit passes first.
bool process_until(const std::function<bool()>& done) {
  const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
  while (!done()) {
    if (velmoranth_test::TestClock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Counts the presses that reach the embedded icon; installed after the tray, so it sees each one before
// the tray does.
struct PressCounter final : QObject {
  int presses = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->inherits("QSystemTrayIconSys")) ++presses;
    return false;
  }
};

QWidget* embedded_icon() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) return widget;
  }
  return nullptr;
}

QMenu* shown_menu() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) return menu;
  }
  return nullptr;
}

// The test's own pointer on the display.
class TestPointer {
 public:
  explicit TestPointer(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  TestPointer(const TestPointer&) = delete;
  TestPointer& operator=(const TestPointer&) = delete;
  ~TestPointer() { xcb_disconnect(connection_); }

  bool tray_host_present() {
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    auto* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    auto* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
    const bool present = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return present;
  }

  // Onto the middle of `window`, wherever the tray host put it.
  void move_onto(xcb_window_t window) {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    auto* spot = xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, window, root_, static_cast<std::int16_t>(geometry->width / 2),
                                  static_cast<std::int16_t>(geometry->height / 2)),
        nullptr);
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, spot->dst_x, spot->dst_y,
                        0);
    std::free(spot);
    std::free(geometry);
    xcb_flush(connection_);
  }
  // Whether `window` is the innermost window under the pointer: only then does a press reach it, wherever the
  // host has moved it and whatever it has put above it.
  bool over(xcb_window_t window) {
    xcb_window_t under = root_;
    for (;;) {
      auto* at = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, under), nullptr);
      const xcb_window_t child = at != nullptr ? at->child : xcb_window_t{XCB_WINDOW_NONE};
      std::free(at);
      if (child == XCB_WINDOW_NONE) return under == window;
      under = child;
    }
  }
  void button(std::uint8_t type, std::uint8_t number) {
    xcb_test_fake_input(connection_, type, number, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
};

}  // namespace

TEST(QtTrayUnderAnEmbeddingHost, APressDoesNothingTheLeftReleaseClicksAndTheRightReleaseOpensTheMenu) {
  Xvfb x("640x480x24");
  Child trayer({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64"},
               x.display(), Child::Pipes{});
  TestPointer pointer(x.display());
  ASSERT_TRUE(process_until([&] { return pointer.tray_host_present(); })) << "trayer did not take the tray";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "qt_tray_embedded_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  host::QtTray tray;
  std::vector<TrayIconEvent> events;
  ASSERT_TRUE(tray.build(tray_definition(),
                         {.on_menu = [](std::string_view) {},
                          .on_icon = [&](const TrayIconEvent& event) { events.push_back(event); }}));
  PressCounter counter;
  application.installEventFilter(&counter);
  ASSERT_TRUE(process_until([] { return embedded_icon() != nullptr; })) << "the icon was not embedded";
  // The host maps and moves the icon in its own time: the pointer follows it until it is over the shown icon.
  const auto icon = static_cast<xcb_window_t>(embedded_icon()->winId());
  ASSERT_TRUE(process_until([&] {
    pointer.move_onto(icon);
    return pointer.over(icon);
  })) << "the pointer never got over the icon";

  struct Case {
    std::uint8_t button;
    TrayButton reported;
    bool opens_menu;
  };
  for (const Case& c : {Case{1, TrayButton::Left, false}, Case{3, TrayButton::Right, true}}) {
    events.clear();
    const int presses = counter.presses;
    pointer.button(XCB_BUTTON_PRESS, c.button);
    ASSERT_TRUE(process_until([&] { return counter.presses > presses; }))
        << "button " << int(c.button) << ": the press never arrived";
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty()) << "button " << int(c.button) << ": the press acted";
    EXPECT_EQ(shown_menu(), nullptr) << "button " << int(c.button) << ": the press opened the menu";

    pointer.button(XCB_BUTTON_RELEASE, c.button);
    ASSERT_TRUE(process_until([&] { return !events.empty(); }))
        << "button " << int(c.button) << ": no release";
    EXPECT_EQ(events.size(), 1U);
    EXPECT_EQ(events.front().kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(events.front().button, c.reported);
    EXPECT_EQ(events.front().state, TrayButtonState::Released);
    EXPECT_EQ(shown_menu() != nullptr, c.opens_menu) << "button " << int(c.button);
    if (QMenu* menu = shown_menu()) menu->hide();
  }
}
