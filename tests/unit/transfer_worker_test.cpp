#include "sync/transfer_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dorvex {
namespace {

TEST(TransferWorker, RunsEveryJobOnOneThreadAndHandsBackItsError) {
  TransferWorker worker;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    worker.Start([&threads] { threads.push_back(std::this_thread::get_id()); });
    while (!worker.Wait(1000)) {
    }
    worker.Finish();
  }
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[1], threads[0]);
  EXPECT_EQ(threads[2], threads[0]);

  worker.Start([] { throw std::runtime_error("disk full"); });
  while (!worker.Wait(1000)) {
  }
  try {
    worker.Finish();
    ADD_FAILURE() << "the job's error was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  // The error was handed over once; the worker takes the next job.
  bool ran = false;
  worker.Start([&ran] { ran = true; });
  while (!worker.Wait(1000)) {
  }
  EXPECT_NO_THROW(worker.Finish());
  EXPECT_TRUE(ran);
  EXPECT_EQ(worker.jobs(), 5);
}

TEST(TransferWorker, SecondJobWhileOneRunsIsRefused) {
  TransferWorker worker;
  std::atomic<bool> release{false};
  worker.Start([&release] {
    while (!release)
      std::this_thread::yield();
  });
  EXPECT_THROW(worker.Start([] {}), std::logic_error);
  EXPECT_FALSE(worker.Wait(0));
  release = true;
  while (!worker.Wait(1000)) {
  }
  worker.Finish();
}

}  // namespace
}  // namespace dorvex
