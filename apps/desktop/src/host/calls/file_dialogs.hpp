#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_call.hpp"

class QWidget;

namespace velmoranth_desktop_lib::host {

struct OpenDialogOptions {
  // Several may be chosen; the reply is then a list.
  bool multiple = false;
  // Folders are chosen in place of files.
  bool directory = false;
};

struct SaveFilter {
  std::string name;
  // Without the dot: "json".
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  // A path whose folder the dialog opens in, or a file name alone: the dialog then opens in the Downloads
  // folder (the home folder when there is none), as it does without a default path.
  std::optional<std::string> default_path;
  std::vector<SaveFilter> filters;
};

// Each shows a dialog modal to `parent`'s window and returns at once: no event loop runs inside. The reply
// comes when the user closes it: null when cancelled, else the chosen path (a list of them for `multiple`).
void open_file_dialog(QWidget* parent, const OpenDialogOptions& options, commands::Reply reply);
void save_file_dialog(QWidget* parent, const SaveDialogOptions& options, commands::Reply reply);

}  // namespace velmoranth_desktop_lib::host
