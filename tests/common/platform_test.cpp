#include "common/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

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

namespace {

struct Handoff {
  std::atomic<std::uint32_t> posted{0}, answered{0};
};

// Answers each post by setting `answered` to it, until a post of 0 after
// the first.
void answer(void* context) {
  auto& handoff = *static_cast<Handoff*>(context);
  for (std::uint32_t seen = 0;;) {
    while (handoff.posted.load() == seen)
      wait_for_change(handoff.posted, seen);
    seen = handoff.posted.load();
    handoff.answered.store(seen);
    wake_waiters();
    if (seen == 1000)
      return;
  }
}

}  // namespace

// A thousand round trips, each side waiting for the other: a wake-up lost
// would hang here.
TEST(Platform, WaitsEndOnceTheWordChanges) {
  Handoff handoff;
  BackgroundThread thread;
  ASSERT_TRUE(start_background(thread, answer, &handoff));
  for (std::uint32_t post = 1; post <= 1000; ++post) {
    handoff.posted.store(post);
    wake_waiters();
    while (handoff.answered.load() != post)
      wait_for_change(handoff.answered, post - 1);
  }
  join_background(thread);
  EXPECT_EQ(handoff.answered.load(), 1000u);
}

TEST(Platform, UsableProcessorsFollowTheAffinity) {
  EXPECT_GE(usable_processors(), 1);
#ifdef __linux__
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_processors(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_processors(), CPU_COUNT(&all));
#endif
}

#ifdef __linux__
namespace {

struct Niceness {
  int before = 0, after = 0;
};

void lower_and_look(void* context) {
  auto& seen = *static_cast<Niceness*>(context);
  seen.before = getpriority(PRIO_PROCESS, 0);
  lower_this_thread(5);
  seen.after = getpriority(PRIO_PROCESS, 0);
}

}  // namespace

// The thread that lowers itself goes down five steps; the main thread
// stays where it was.
TEST(Platform, ALoweredThreadLeavesTheMainOneAsItWas) {
  const int main_before = getpriority(PRIO_PROCESS, 0);
  Niceness seen;
  BackgroundThread thread;
  ASSERT_TRUE(start_background(thread, lower_and_look, &seen));
  join_background(thread);
  EXPECT_EQ(seen.after, std::min(seen.before + 5, 19));
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), main_before);
}
#endif
