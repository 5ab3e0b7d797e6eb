#include "host/startup/first_content.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace velmoranth_desktop_lib::host {

namespace {

constexpr std::chrono::milliseconds check_every{40};
// About five seconds of checks; a busy page answers later, so that takes longer.
constexpr int most_checks = 125;

// The paint timing of the page's document: its first frame with text or an image.
constexpr const char* drawn_or_hidden =
    R"(document.visibilityState !== "visible" || performance.getEntriesByName("first-contentful-paint").length > 0)";

void check(QPointer<QWebEnginePage> page, std::shared_ptr<std::function<void()>> then, int checks_left) {
  if (page.isNull()) return;
  // In the page's own world: a world of its own would first have to be made, on the page's busiest path.
  page->runJavaScript(QString::fromLatin1(drawn_or_hidden), QWebEngineScript::MainWorld,
                      [page, then, checks_left](const QVariant& answer) {
                        if (page.isNull()) return;
                        if (answer.toBool() || checks_left <= 1) {
                          (*then)();
                          return;
                        }
                        QTimer::singleShot(check_every, page.data(),
                                           [page, then, checks_left] { check(page, then, checks_left - 1); });
                      });
}

}  // namespace

void when_first_content_drawn(QWebEnginePage* page, std::function<void()> then) {
  check(page, std::make_shared<std::function<void()>>(std::move(then)), most_checks);
}

}  // namespace velmoranth_desktop_lib::host
