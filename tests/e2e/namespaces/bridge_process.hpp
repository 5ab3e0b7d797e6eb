#pragma once

// One headless command bridge run inside a network namespace, driven over its standard input and output:
// a request per line in, answers and events per line out. A reader thread keeps every line; calls and
// waits block on them with a deadline, never for a fixed time. The destructor ends the process (SIGKILL
// when it has not exited yet), so a failed step leaves nothing running.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.hpp"
#include "util/result.hpp"

namespace velmoranth_e2e {

// A step's wait bounds a hang only.
inline constexpr std::chrono::seconds bridge_step_limit = velmoranth_test::hang_limit;

class BridgeProcess {
 public:
  // Runs the bridge as `ip netns exec {network_namespace} {program} {arguments}`; its standard error goes to
  // `log_file`.
  BridgeProcess(std::string network_namespace, std::filesystem::path program,
                std::vector<std::string> arguments, std::filesystem::path log_file);
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Sends {"id","cmd","args"} and waits for its answer: the "ok" value as JSON text, or the "err" text as the
  // error (also when the answer does not come within `limit` or the process ended).
  velmoranth_core::util::Result<std::string> call(const std::string& command,
                                                  const std::string& args_json = "{}",
                                                  std::chrono::milliseconds limit = bridge_step_limit);
  // The two halves of call, for a command whose answer comes only after the test acts elsewhere: the
  // request's id, then its answer.
  std::string send(const std::string& command, const std::string& args_json = "{}");
  velmoranth_core::util::Result<std::string> answer(const std::string& id, const std::string& command,
                                                    std::chrono::milliseconds limit = bridge_step_limit);

  // Waits until the payload of an event `name` that came after the event count `after` satisfies `match`;
  // that payload as JSON text.
  std::optional<std::string> wait_event(const std::string& name,
                                        const std::function<bool(const std::string&)>& match,
                                        std::size_t after = 0,
                                        std::chrono::milliseconds limit = bridge_step_limit);
  // How many events of any kind came so far; a mark for wait_event.
  std::size_t event_count() const;
  // The payloads of the events `name` that came after the event count `after`, oldest first.
  std::vector<std::string> events(const std::string& name, std::size_t after = 0) const;

  // Polls `command` until `match` accepts its answer; the last answer.
  std::optional<std::string> poll(const std::string& command,
                                  const std::function<bool(const std::string&)>& match,
                                  std::chrono::milliseconds limit = bridge_step_limit);

  // Kills the process at once (SIGKILL), as a crash would.
  void kill_now();
  // Closes its standard input, which asks it to exit, and waits for it: its wait status, or nothing when it
  // did not end within `limit` (it is killed then).
  std::optional<int> finish(std::chrono::milliseconds limit = bridge_step_limit);

  // The standard error the process wrote so far, for failure messages.
  std::string log() const;

 private:
  void read_lines();
  std::optional<int> reap(std::chrono::milliseconds limit);

  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> answers_;               // by request id
  std::vector<std::pair<std::string, std::string>> events_;  // name, payload
  bool ended_ = false;
  std::uint64_t next_id_ = 1;
  std::optional<int> status_;
};

}  // namespace velmoranth_e2e
