// What reaches a page from its window: files dragged over it (in place of the web engine), its activation,
// and the page's own copy to the system clipboard.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QWebEnginePage>

#include "host/bridge/page_fixture.hpp"

using namespace velmoranth_test;
using velmoranth_desktop_lib::commands::CommandCall;

namespace {

// A drag as the window system brings it: to the widget the web engine draws in.
void drag_over(QWidget& window, const QMimeData& data, bool drop) {
  QWidget& target = window.focusProxy() != nullptr ? *window.focusProxy() : window;
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  if (drop) {
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
  } else {
    QDragLeaveEvent leave;
    QApplication::sendEvent(&target, &leave);
  }
}

// What a program of its own reads from the clipboard; the event loop runs meanwhile, since this process
// owns the selection and must answer.
std::string clipboard_text() {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o"});
  wait_until([&] { return xclip.state() == QProcess::NotRunning; });
  return xclip.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(PageInput, FilesDraggedOverAWindowReachOnlyItsPageWithTheirPaths) {
  PageProfile pages;
  auto main = pages.window("main", [](CommandCall) {});
  auto quick = pages.window("quick", [](CommandCall) {});
  main->show();
  ASSERT_NE(main->focusProxy(), nullptr);

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/home/a/사진 1.png"), QUrl::fromLocalFile("/tmp/b.txt")});
  drag_over(*main, files, true);
  drag_over(*main, files, false);
  // Text and remote links are the web engine's, as in any page.
  QMimeData text;
  text.setText("그냥 글");
  drag_over(*main, text, true);
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile("/tmp/b.txt"), QUrl("https://example.invalid/x.png")});
  drag_over(*main, mixed, true);

  const std::string paths = R"([\"/home/a/사진 1.png\",\"/tmp/b.txt\"])";
  EXPECT_EQ(wait_js_text(main->page(), "window.drags.length < 4 ? null : JSON.stringify(window.drags)"),
            R"([["enter",")" + paths + R"("],["drop",")" + paths + R"("],["enter",")" + paths +
                R"("],["leave","[]"]])");
  EXPECT_EQ(run_js(quick->page(), "JSON.stringify(window.drags)")->toString(), "[]");
}

TEST(PageInput, APageHearsWhenItsWindowGainsAndLosesActivation) {
  PageProfile pages;
  auto main = pages.window("main", [](CommandCall) {});
  auto quick = pages.window("quick", [](CommandCall) {});
  main->show();
  quick->show();
  main->activateWindow();
  ASSERT_TRUE(wait_until([&] { return main->isActiveWindow(); }));
  quick->activateWindow();
  ASSERT_TRUE(wait_until([&] { return quick->isActiveWindow(); }));

  EXPECT_EQ(wait_js_text(main->page(), "window.focuses.length < 2 ? null : JSON.stringify(window.focuses)"),
            "[true,false]");
  EXPECT_EQ(wait_js_text(quick->page(), "window.focuses.length < 1 ? null : JSON.stringify(window.focuses)"),
            "[true]");
}

TEST(PageInput, TheApplicationsPageWritesTheClipboard) {
  PageProfile pages;
  auto main = pages.window("main", [](CommandCall) {});
  main->show();
  main->activateWindow();
  ASSERT_TRUE(wait_until([&] { return main->isActiveWindow(); }));
  main->page()->runJavaScript("document.body.focus()");
  // The window's activation reaches the page's document later, and only a focused document may write.
  ASSERT_EQ(wait_js_text(main->page(), "document.hasFocus() ? 'focused' : null"), "focused");

  EXPECT_EQ(
      wait_js_text(
          main->page(),
          "if (!window.copying) { window.copying = true;"
          "  navigator.clipboard.writeText('복사된 글 ✓').then(() => { window.copied = 'ok'; },"
          "                                                (error) => { window.copied = String(error); }); }"
          "window.copied ?? null"),
      "ok");
  EXPECT_EQ(clipboard_text(), "복사된 글 ✓");
}
