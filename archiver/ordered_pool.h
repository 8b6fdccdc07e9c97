// Tasks done side by side on a few threads and handed over in order: the
// threads take tasks in order while the bytes of the tasks under way (taken
// and not yet handed over) stay within a bound, so that one slow task holds
// back the others only once that much is waiting behind it. The calling
// thread hands each result over in order as soon as it is done. A task that
// throws is rethrown on the calling thread in its turn; no later task is
// handed over, and the threads stop taking new ones.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "thread_signals.h"

namespace zavex {

// `bytes(k)`: what task k holds while under way; `work(k)` returns its
// result; `hand_over(k, result)` takes it on the calling thread. The oldest
// task under way is always taken, whatever its bytes.
template <typename Result, typename Bytes, typename Work, typename HandOver>
void run_in_order(size_t tasks, unsigned threads, uint64_t bound, Bytes bytes, Work work, HandOver hand_over) {
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(tasks);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, handed = 0;
    uint64_t under_way = 0;
    bool stopping = false;
    const auto may_take = [&] {
        return stopping || next >= tasks || next == handed || under_way + bytes(next) <= bound;
    };
    const auto body = [&] {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, may_take);
                if (stopping || next >= tasks) return;
                k = next++;
                under_way += bytes(k);
            }
            Slot& slot = slots[k];
            try {
                slot.result.emplace(work(k));
            } catch (...) {
                slot.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.done = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    const auto stop_and_join = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : pool) t.join();
        pool.clear();
    };
    {
        const InterruptsBlockedForNewThreads blocked;
        try {
            for (unsigned t = 0; t < threads && t < tasks; ++t) pool.emplace_back(body);
        } catch (...) {
            stop_and_join();
            throw;
        }
    }
    try {
        for (size_t k = 0; k < tasks; ++k) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return slots[k].done; });
            }
            if (slots[k].error) std::rethrow_exception(slots[k].error);
            hand_over(k, *slots[k].result);
            slots[k].result.reset();
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++handed;
                under_way -= bytes(k);
            }
            changed.notify_all();
        }
    } catch (...) {
        stop_and_join();
        throw;
    }
    stop_and_join();
}

}  // namespace zavex
