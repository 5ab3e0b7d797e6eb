#pragma once

#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace velmoranth_desktop_lib::host {

inline bool on_main_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs `job` on the main thread: at once when called there, else handed to the event loop, which runs the
// jobs of one thread in the order they were handed over.
inline void run_on_main_thread(std::function<void()> job) {
  if (on_main_thread()) {
    job();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

// The answer of `query`, run on the main thread; from another thread this waits for the event loop to get
// to it, after every job the thread handed over before.
template <typename T>
T ask_main_thread(const std::function<T()>& query) {
  if (on_main_thread()) return query();
  std::optional<T> answer;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { answer.emplace(query()); }, Qt::BlockingQueuedConnection);
  return std::move(*answer);
}

}  // namespace velmoranth_desktop_lib::host
