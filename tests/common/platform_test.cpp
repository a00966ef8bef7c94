#include "common/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include <pthread.h>

namespace {

struct Work {
  std::atomic<int> calls{0};
  bool signals_blocked = false;
};

void do_work(void* context) {
  auto& work = *static_cast<Work*>(context);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  work.signals_blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTSTP) == 1;
  ++work.calls;
}

}  // namespace

TEST(Platform, BackgroundWorkRunsOnceWithSignalsLeftToTheMainThread) {
  Work work;
  BackgroundThread thread;
  ASSERT_TRUE(start_background(thread, do_work, &work));
  join_background(thread);
  EXPECT_EQ(work.calls.load(), 1);
  EXPECT_TRUE(work.signals_blocked);
  EXPECT_FALSE(thread.running);
  join_background(thread);  // a second wait does nothing
  // The main thread's own mask is as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}
