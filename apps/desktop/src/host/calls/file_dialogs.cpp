/*
 * Shows open and save dialogs and answers a command's reply with the chosen paths as JSON. Both
 * entry points set up a new dialog and hand it, with the reply, to answer_when_closed, which shows
 * it and returns without waiting; the answer comes later, from the dialog's signal. A cancelled
 * dialog counts as a success with the value null, not as a failure.
 */
#include "host/calls/file_dialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/downloads_folder.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

// Qt's own dialog, the same on every desktop: it runs no event loop of its own, and its answer arrives
// through `finished`.
QFileDialog* new_dialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  // The dialog frees itself once closed, so no caller has to keep or delete it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowModality(Qt::WindowModal);
  return dialog;
}

// With `as_list`, one file still gives a list, ["/a/b.txt"]; without it the value is the bare
// string "/a/b.txt". That case takes the first entry, so `files` must not be empty.
std::string paths_reply(const QStringList& files, bool as_list) {
  velmoranth_core::util::json::Writer out;
  if (as_list) {
    out.begin_array();
    for (const QString& file : files) out.string(file.toStdString());
    out.end_array();
  } else {
    out.string(files.front().toStdString());
  }
  return out.take();
}

void answer_when_closed(QFileDialog* dialog, commands::Reply reply, bool as_list) {
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, reply = std::move(reply), as_list](int result) {
                     const QStringList files = dialog->selectedFiles();
                     if (result != QDialog::Accepted || files.isEmpty()) {
                       reply.succeed("null");
                       return;
                     }
                     reply.succeed(paths_reply(files, as_list));
                   });
  dialog->open();
}

// Where a save dialog opens without a folder of the caller's: the launch's working folder means nothing to
// the user (it is wherever the program was started from).
QString default_save_folder() {
  const auto downloads = velmoranth_core::platform::downloads_folder();
  // A downloads folder that is reported but is not an existing directory is passed over for the
  // home folder.
  if (downloads && QFileInfo(QString::fromStdString(downloads->string())).isDir()) {
    return QString::fromStdString(downloads->string());
  }
  return QDir::homePath();
}

// A filter named Images with png and jpg gives "Images (*.png *.jpg)", the form QFileDialog
// parses.
QString filter_text(const SaveFilter& filter) {
  QStringList patterns;
  for (const std::string& extension : filter.extensions) patterns << "*." + QString::fromStdString(extension);
  return QString::fromStdString(filter.name) + " (" + patterns.join(' ') + ")";
}

}  // namespace

void open_file_dialog(QWidget* parent, const OpenDialogOptions& options, commands::Reply reply) {
  QFileDialog* dialog = new_dialog(parent);
  if (options.directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  // Directory mode picks a single folder, so with `multiple` its answer is a list of one.
  answer_when_closed(dialog, std::move(reply), options.multiple);
}

void save_file_dialog(QWidget* parent, const SaveDialogOptions& options, commands::Reply reply) {
  QFileDialog* dialog = new_dialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!options.filters.empty()) {
    QStringList filters;
    for (const SaveFilter& filter : options.filters) filters << filter_text(filter);
    dialog->setNameFilters(filters);
    if (!options.filters.front().extensions.empty()) {
      // The dialog adds this suffix to a name typed without one; it comes from the first filter.
      dialog->setDefaultSuffix(QString::fromStdString(options.filters.front().extensions.front()));
    }
  }
  const QFileInfo path(QString::fromStdString(options.default_path.value_or("")));
  // A default path of /home/u/a.txt opens /home/u with a.txt filled in; a bare a.txt, or no path
  // at all, opens the default folder.
  dialog->setDirectory(path.isAbsolute() ? path.absolutePath() : default_save_folder());
  if (options.default_path) dialog->selectFile(path.fileName());
  answer_when_closed(dialog, std::move(reply), false);
}

}  // namespace velmoranth_desktop_lib::host
