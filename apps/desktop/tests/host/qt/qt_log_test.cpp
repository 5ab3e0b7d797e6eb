/*
 * Sends messages through Qt's logging calls and checks that each arrives in the program's log
 * under the target "qt", with its text unchanged and the expected level. The capture is set up
 * before the routing, and lines are compared in the order sent.
 */
#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>
#include <vector>

#include "host/process/qt_log.hpp"
#include "support/log_capture.hpp"

namespace {

using velmoranth_core::util::LogLevel;

struct QtLine {
  QtMsgType type;
  std::string message;
  LogLevel logged;
};

void say(QtMsgType type, const std::string& message) {
  switch (type) {
    case QtDebugMsg: qDebug("%s", message.c_str()); break;
    case QtInfoMsg: qInfo("%s", message.c_str()); break;
    case QtWarningMsg: qWarning("%s", message.c_str()); break;
    case QtCriticalMsg: qCritical("%s", message.c_str()); break;
    // Nothing is sent, because a fatal message ends the process.
    case QtFatalMsg: break;
  }
}

TEST(QtLog, QtsMessagesReachTheLogAtTheirLevelAndTheDebuggingServersStartAsANotice) {
  velmoranth_test::LogCapture log;
  velmoranth_desktop_lib::host::route_qt_messages_to_log();
  // Only a warning that begins with the debugging server's text is lowered to Info. The same words
  // after "js: " stay a warning, and as a critical message they stay an error.
  const std::vector<QtLine> lines{
      {QtWarningMsg,
       "Remote debugging server started successfully. Try pointing a Chromium-based browser to "
       "http://127.0.0.1:9222",
       LogLevel::Info},
      {QtWarningMsg, "QFileSystemWatcher: failed to add paths: /gone", LogLevel::Warn},
      {QtWarningMsg, "js: Remote debugging server started", LogLevel::Warn},
      {QtCriticalMsg, "Remote debugging server started", LogLevel::Error},
      {QtInfoMsg, "a notice", LogLevel::Info},
      {QtDebugMsg, "a detail", LogLevel::Debug},
  };
  for (const QtLine& line : lines) say(line.type, line.message);

  const auto logged = log.lines();
  ASSERT_EQ(logged.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].message);
    EXPECT_EQ(logged[i].target, "qt");
    EXPECT_EQ(logged[i].message, lines[i].message);
    EXPECT_EQ(logged[i].level, lines[i].logged);
  }
}

}  // namespace
