// A thread is started on another processor than its starter's, and is then
// free again to run on every processor the process may use, whichever of
// the two threads gets to its part first; the starting thread's own
// processors never change.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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

// The starter may narrow the thread's processors for a moment after the
// thread began (and then widens them again): the thread waits, up to a
// second, for every processor to be its own.
struct WaitForEveryProcessor {
    cpu_set_t whole{};
    bool got_them = false;
    void operator()() {
        for (int tries = 0; tries < 1000 && !got_them; ++tries) {
            const cpu_set_t now = processors_here();
            got_them = CPU_EQUAL(&now, &whole);
            if (!got_them) usleep(1000);
        }
    }
};

}  // namespace

TEST(ThreadPlacement, WorkerThreadEndsFreeToRunEverywhere) {
    const cpu_set_t whole = processors_here();
    for (int round = 0; round < 20; ++round) {
        WaitForEveryProcessor body;
        body.whole = whole;
        WorkerThread<WaitForEveryProcessor> thread(body);
        ASSERT_TRUE(thread.start());
        thread.join();
        EXPECT_TRUE(body.got_them) << "round " << round;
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
