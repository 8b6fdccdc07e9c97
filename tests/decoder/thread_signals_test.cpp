// Interrupts belong to the main thread: every thread the programs start
// begins with SIGINT, SIGTERM and SIGHUP blocked, and the thread that
// starts it keeps its own mask.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <mutex>
#include <thread>

#include "decoder.h"
#include "files.h"
#include "member_encoder.h"
#include "thread_signals.h"
#include "worker_thread.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// The calling thread's mask with none of the three blocked, put back after.
class UnblockedHere {
public:
    UnblockedHere() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &set, &saved_);
    }
    ~UnblockedHere() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

struct RecordMask {
    bool blocked = false;
    void operator()() { blocked = interrupts_blocked_here(); }
};

TEST(ThreadSignals, WorkerThreadStartsWithInterruptsBlocked) {
    const UnblockedHere unblocked;
    RecordMask body;
    WorkerThread<RecordMask> thread(body);
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(interrupts_blocked_here());  // the starting thread's mask is back
    thread.join();
    EXPECT_TRUE(body.blocked);
}

TEST(ThreadSignals, ThreadsOfTheStandardLibraryStartedUnderTheGuard) {
    const UnblockedHere unblocked;
    bool thread_blocked = false;
    std::thread thread;
    std::future<bool> job;
    {
        const InterruptsBlockedForNewThreads blocked;
        EXPECT_TRUE(interrupts_blocked_here());
        thread = std::thread([&] { thread_blocked = interrupts_blocked_here(); });
        job = std::async(std::launch::async, [] { return interrupts_blocked_here(); });
    }
    EXPECT_FALSE(interrupts_blocked_here());
    thread.join();
    EXPECT_TRUE(thread_blocked);
    EXPECT_TRUE(job.get());
}

// The pipelined decoder writes blocks on its second thread: every write
// made there runs with the interrupts blocked.
struct ThreadWatchingSink {
    pthread_t caller = pthread_self();
    std::mutex mutex;
    size_t writes_elsewhere = 0;
    size_t unblocked_elsewhere = 0;
    static void write(void* ctx, const uint8_t*, size_t) {
        auto* self = static_cast<ThreadWatchingSink*>(ctx);
        if (pthread_equal(pthread_self(), self->caller)) return;
        const std::lock_guard<std::mutex> lock(self->mutex);
        ++self->writes_elsewhere;
        if (!interrupts_blocked_here()) ++self->unblocked_elsewhere;
    }
};

TEST(ThreadSignals, PipelinedDecoderWorkerHasInterruptsBlocked) {
    const UnblockedHere unblocked;
    EncoderSettings settings;
    settings.blockSize100k = 1;
    const std::string stream = string_of(compressBuffer(random_bytes(450000, 3), settings));
    DecoderState state;
    ByteSource src = memorySource(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    ThreadWatchingSink watcher;
    ByteSink sink{ThreadWatchingSink::write, &watcher};
    uint32_t crc = 0;
    EXPECT_EQ(decodeMemberPipelined(state, src, sink, &crc), DecodeOutcome::Decoded);
    EXPECT_GT(watcher.writes_elsewhere, 0u);
    EXPECT_EQ(watcher.unblocked_elsewhere, 0u);
    EXPECT_FALSE(interrupts_blocked_here());
}

}  // namespace
