// Linked into the page host: with VELMORANTH_TEST_DIALOG_GRABS naming a folder, a file "request" made there
// is answered with the shown file dialog's own rendering (QWidget::grab) as "dialog.png" in that folder and
// the line "dialog <x> <y> <width> <height> <text>" on descriptor 3: the area of its accepting button inside
// the rendering and the button's text; "dialog none" while no file dialog is shown. The test compares the
// rendering with what the screen shows.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QPixmap>
#include <QPushButton>

namespace {

void report_dialog(const std::string& text) {
  const std::string line = text + "\n";
  (void)::write(3, line.data(), line.size());
}

QFileDialog* shown_file_dialog() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog != nullptr && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

QPushButton* accepting_button(QFileDialog& dialog) {
  const auto* box = dialog.findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

void answer(const QDir& folder) {
  if (!QFile::remove(folder.filePath(QStringLiteral("request")))) return;
  QFileDialog* dialog = shown_file_dialog();
  const QPushButton* button = dialog != nullptr ? accepting_button(*dialog) : nullptr;
  if (button == nullptr) {
    report_dialog("dialog none");
    return;
  }
  const QString written = folder.filePath(QStringLiteral("dialog.png.part"));
  if (!dialog->grab().save(written, "PNG") ||
      (QFile::exists(folder.filePath(QStringLiteral("dialog.png"))) &&
       !QFile::remove(folder.filePath(QStringLiteral("dialog.png")))) ||
      !QFile::rename(written, folder.filePath(QStringLiteral("dialog.png")))) {
    report_dialog("dialog unwritten");
    return;
  }
  // In the rendering's pixels, which are the screen's.
  const qreal ratio = dialog->devicePixelRatioF();
  const QRect area(button->mapTo(dialog, QPoint(0, 0)), button->size());
  const auto pixels = [ratio](int logical) { return std::to_string(qRound(logical * ratio)); };
  report_dialog("dialog " + pixels(area.x()) + " " + pixels(area.y()) + " " + pixels(area.width()) + " " +
                pixels(area.height()) + " " + button->text().toStdString());
}

void start_dialog_grabs() {
  const char* folder = std::getenv("VELMORANTH_TEST_DIALOG_GRABS");
  if (folder == nullptr) return;
  auto* watcher = new QFileSystemWatcher({QString::fromLocal8Bit(folder)}, QCoreApplication::instance());
  QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher,
                   [](const QString& changed) { answer(QDir(changed)); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_dialog_grabs)
