#include "host/process/qt_log.hpp"

#include <QString>
#include <QtGlobal>

#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

using velmoranth_core::util::LogLevel;

LogLevel level_of(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return LogLevel::Debug;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Warn;
    case QtCriticalMsg:
    case QtFatalMsg: return LogLevel::Error;
  }
  return LogLevel::Warn;
}

// The web engine announces the debugging server that the environment asked for as a warning; nothing is
// wrong when it starts.
LogLevel logged_level(QtMsgType type, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("Remote debugging server started"))) {
    return LogLevel::Info;
  }
  return level_of(type);
}

QtMessageHandler previous_handler = nullptr;

void log_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const LogLevel level = logged_level(type, message);
  VM_LOG(level, "qt", "{}", message.toStdString());
  // Standard error keeps what Qt would have printed there.
  if (previous_handler != nullptr && level_of(type) <= LogLevel::Warn)
    previous_handler(type, context, message);
}

}  // namespace

void route_qt_messages_to_log() { previous_handler = qInstallMessageHandler(log_qt_message); }

}  // namespace velmoranth_desktop_lib::host
