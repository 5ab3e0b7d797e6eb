/*
 * Hands jobs to the main thread from that thread and from a worker, and checks that they run there
 * in order. The worker's jobs need the event loop, so exec runs before the join.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>
#include <vector>

#include "host/process/main_thread.hpp"

using namespace velmoranth_desktop_lib::host;

TEST(MainThread, JobsRunAtOnceThereAndInOrderFromOtherThreads) {
  int argc = 1;
  char name[] = "main_thread_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  std::vector<int> ran;
  run_on_main_thread([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0}) << "a job on the main thread runs before the call returns";

  std::vector<bool> on_main;
  std::vector<int> seen_by_query;
  std::thread worker([&] {
    for (int job = 1; job <= 200; ++job) {
      run_on_main_thread([&, job] {
        ran.push_back(job);
        on_main.push_back(on_main_thread());
      });
    }
    // A query waits for every job handed over before it.
    seen_by_query = ask_main_thread<std::vector<int>>([&] { return ran; });
    // Queued behind the 200 jobs, so the loop ends with 0 only after they have run.
    run_on_main_thread([] { QCoreApplication::exit(0); });
  });
  // Ends the loop with 1 if the worker gets stuck, so the test fails instead of hanging.
  QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0) << "the worker's jobs did not all run";
  worker.join();

  ASSERT_EQ(ran.size(), 201u);
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(seen_by_query, ran);
  EXPECT_EQ(on_main, std::vector<bool>(200, true));
}
