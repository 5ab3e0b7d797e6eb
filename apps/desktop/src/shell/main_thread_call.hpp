#pragma once

#include <chrono>
#include <functional>

namespace velmoranth_desktop_lib {

// Hands a job to the event loop of the main thread.
using PostToMainThread = std::function<void(std::function<void()> job)>;

// Hands `job` over through `post` and waits until it has run, for at most `limit`. Past the limit the job is
// dropped: it never runs later, so what it refers to may go as soon as this returns. Tells whether it ran.
// Lets a worker use the main thread without hanging once the event loop no longer runs.
bool run_on_main_thread_within(const PostToMainThread& post, std::function<void()> job,
                               std::chrono::milliseconds limit);

}  // namespace velmoranth_desktop_lib
