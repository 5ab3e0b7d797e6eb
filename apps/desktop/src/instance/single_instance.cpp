/*
 * Decides whether this process becomes the running instance or hands its arguments to the one that
 * is. The file lock alone decides; the socket is only the way to reach its holder.
 * `claim_instance` tries the lock first in each round, so a launch takes over as soon as the
 * former holder is gone.
 */
#include "instance/single_instance.hpp"

#include <thread>

#include "instance/private_folder.hpp"

namespace velmoranth_desktop_lib::instance {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;

namespace {

// Between attempts while the running instance starts up or goes away.
constexpr std::chrono::milliseconds retry_pause{20};

// Called with the lock already held, which `listen_instance_socket` relies on when it removes an
// old socket file. A failure here is stored and not returned, so the process still starts as the
// running instance.
FirstInstance become_first(InstanceLock lock, const InstancePaths& paths) {
  FirstInstance first{std::move(lock), std::nullopt, std::nullopt};
  auto prepared = prepare_private_folder(paths.socket_folder);
  if (!prepared) {
    first.socket_error = std::move(prepared).error();
    return first;
  }
  auto socket = listen_instance_socket(paths.socket_file);
  if (socket) {
    first.socket = std::move(*socket);
  } else {
    first.socket_error = std::move(socket).error();
  }
  return first;
}

}  // namespace

InstancePaths instance_paths(const std::filesystem::path& data_folder,
                             const std::filesystem::path& socket_folder) {
  return {data_folder / "instance.lock", socket_folder, socket_folder / "instance.sock"};
}

Result<Claim> claim_instance(const InstancePaths& paths, const Handover& handover, SteadyTime deadline) {
  std::optional<Error> last_error;
  for (;;) {
    VM_TRY(std::optional<InstanceLock> lock, try_lock_instance(paths.lock_file));
    if (lock) return Claim(become_first(std::move(*lock), paths));

    // Never hand the arguments to a socket in a folder that someone else could have made.
    auto sent = check_private_folder(paths.socket_folder);
    if (sent) sent = hand_over(paths.socket_file, handover, deadline);
    if (sent) return Claim(HandedOver{});
    last_error = std::move(sent).error();

    // Stops when the pause would reach the deadline: with 15 ms left, a 20 ms pause is not begun.
    // The test follows the attempt, so `last_error` is set by the time the loop ends.
    if (std::chrono::steady_clock::now() + retry_pause >= deadline) break;
    std::this_thread::sleep_for(retry_pause);
  }
  return Error(ErrorKind::TimedOut, "the running instance could not be reached: " + last_error->outer());
}

}  // namespace velmoranth_desktop_lib::instance
