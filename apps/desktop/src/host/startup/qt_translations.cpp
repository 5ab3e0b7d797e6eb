#include "host/startup/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

void use_korean_qt_texts() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Kept for the life of the process, as the application keeps installed translators.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_ko"), folder)) {
    VM_LOG_WARN("velmoranth_desktop_lib::host", "Qt's dialogs stay in English: no qtbase_ko in {}",
                folder.toStdString());
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
}

}  // namespace velmoranth_desktop_lib::host
