#pragma once

namespace velmoranth_desktop_lib::host {

// Qt's own widgets (the file dialogs, the standard buttons) speak Korean like the rest of the program,
// whatever the system's language. Without Qt's Korean catalogue they stay in English, with a warning.
// Called once, after the application object.
void use_korean_qt_texts();

}  // namespace velmoranth_desktop_lib::host
