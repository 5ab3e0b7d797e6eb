#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace velmoranth_desktop_lib::platform::linux_desktop {

// The session bus's file manager (org.freedesktop.FileManager1), asked to show a file selected in its
// folder. It is asked only when that name is owned or can be activated on the session bus; each check, and
// reaching the bus, takes at most `check_limit`. The request is not awaited, but the connection stays open:
// the bus drops a request that waits for the file manager to start once its sender has gone. No session bus
// is started for this.
class FileManagerBus {
 public:
  explicit FileManagerBus(std::chrono::milliseconds check_limit);
  FileManagerBus(const FileManagerBus&) = delete;
  FileManagerBus& operator=(const FileManagerBus&) = delete;
  ~FileManagerBus();

  // Whether the request was handed to the bus; false sends the caller to its fallback.
  bool show_item(const std::string& file_uri);

 private:
  struct Connection;

  const std::chrono::milliseconds check_limit_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
