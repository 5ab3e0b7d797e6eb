#pragma once

namespace velmoranth_desktop_lib::host {

// Qt's own messages (and the web engine's that pass through Qt) go to the program's log under the target
// "qt", where only warnings and errors of other components are recorded.
void route_qt_messages_to_log();

}  // namespace velmoranth_desktop_lib::host
