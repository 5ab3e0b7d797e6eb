/*
 * Runs a callable to its end on a POSIX thread whose stack size the caller chooses, which
 * std::thread offers no way to do. The calling thread blocks in the join, so the Job can live on
 * its stack, and the text of an escaped exception comes back through that Job as an error.
 */
#include "startup/stack_thread.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>

namespace velmoranth_desktop_lib::startup {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

namespace {

struct Job {
  const std::function<void()>* body;
  std::optional<std::string> failure;
};

void* run_job(void* argument) {
  auto* job = static_cast<Job*>(argument);
  try {
    (*job->body)();
  } catch (const std::exception& error) {
    // An exception that left a thread's start function would end the whole process, so its text is
    // kept for the joining thread.
    job->failure = error.what();
  } catch (...) {
    job->failure = "an unknown exception";
  }
  return nullptr;
}

}  // namespace

velmoranth_core::util::Status run_on_stack_thread(std::size_t stack_bytes,
                                                  const std::function<void()>& body) {
  const Error cannot_create(ErrorKind::Other, "unable to create thread with " +
                                                  std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack");
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return cannot_create;
  Job job{&body, std::nullopt};
  pthread_t thread;
  // A refused stack size short-circuits the creation.
  const bool made = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                    pthread_create(&thread, &attributes, run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) return cannot_create;
  pthread_join(thread, nullptr);
  if (job.failure) return Error(ErrorKind::Other, *job.failure);
  return {};
}

}  // namespace velmoranth_desktop_lib::startup
