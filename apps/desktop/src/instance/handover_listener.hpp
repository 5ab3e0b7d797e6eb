#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "instance/handover_record.hpp"
#include "platform/linux/file_descriptor.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

struct ListenerLimits {
  // A connection must deliver its whole record within this time of being accepted.
  std::chrono::milliseconds client_time{2000};
  // Connections held at once; more are closed as soon as they are accepted.
  std::size_t max_clients = 16;
};

// Serves the instance socket on a thread of its own ("instance-listen") until it is destroyed. A
// connection from a process of this user that sends one whole record in time gets the acknowledgement, and
// the record goes to the receiver, on the listener's thread. Anything else (another user's process,
// garbage, a record over the limit, too slow or silent) is closed without an answer; the listener serves on.
class HandoverListener {
 public:
  using Receiver = std::function<void(Handover)>;

  static velmoranth_core::util::Result<std::unique_ptr<HandoverListener>> start(
      velmoranth_core::platform::posix::FileDescriptor socket, Receiver receiver, ListenerLimits limits = {});

  HandoverListener(const HandoverListener&) = delete;
  HandoverListener& operator=(const HandoverListener&) = delete;
  // Stops the thread and waits for it; open connections are closed.
  ~HandoverListener();

 private:
  HandoverListener(velmoranth_core::platform::posix::FileDescriptor socket,
                   velmoranth_core::platform::posix::FileDescriptor wake, Receiver receiver,
                   ListenerLimits limits);
  void serve();
  void deliver(const Handover& handover);

  velmoranth_core::platform::posix::FileDescriptor socket_;
  velmoranth_core::platform::posix::FileDescriptor wake_;
  Receiver receiver_;
  ListenerLimits limits_;
  std::thread thread_;
};

}  // namespace velmoranth_desktop_lib::instance
