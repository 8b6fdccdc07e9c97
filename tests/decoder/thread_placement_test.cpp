// A thread is started on another processor than its starter's, and is then
// free again to run on every processor the process may use, whichever of
// the two threads gets to its part first; the starting thread's own
// processors never change.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include "thread_placement.h"
#include "worker_thread.h"

using namespace zavex;

namespace {

cpu_set_t processors_here() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return set;
}

struct RecordProcessors {
    cpu_set_t set{};
    void operator()() { set = processors_here(); }
};

}  // namespace

TEST(ThreadPlacement, WorkerThreadEndsFreeToRunEverywhere) {
    const cpu_set_t whole = processors_here();
    for (int round = 0; round < 20; ++round) {
        RecordProcessors body;
        WorkerThread<RecordProcessors> thread(body);
        ASSERT_TRUE(thread.start());
        thread.join();
        EXPECT_TRUE(CPU_EQUAL(&body.set, &whole)) << "round " << round;
        const cpu_set_t starter = processors_here();
        EXPECT_TRUE(CPU_EQUAL(&starter, &whole));
    }
}

// Both orders of the two parts, played on this thread: each leaves the
// thread where the process may run.
TEST(ThreadPlacement, EitherOrderLeavesEveryProcessor) {
    const cpu_set_t whole = processors_here();
    {
        ThreadPlacement placement;
        placement.prepare();
        placement.place(pthread_self());
        placement.started();
        const cpu_set_t now = processors_here();
        EXPECT_TRUE(CPU_EQUAL(&now, &whole)) << "moved, then started";
    }
    {
        ThreadPlacement placement;
        placement.prepare();
        placement.started();
        placement.place(pthread_self());
        const cpu_set_t now = processors_here();
        EXPECT_TRUE(CPU_EQUAL(&now, &whole)) << "started, then moved";
    }
}
