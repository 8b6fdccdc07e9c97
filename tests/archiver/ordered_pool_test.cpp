// Tasks side by side, handed over in order: with more threads than
// processors, tasks of uneven length, a bound that lets only a few wait
// behind a slow one, and a task that fails.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace zavex {
namespace {

TEST(OrderedPool, ResultsInOrderWithinTheBound) {
    for (unsigned threads : {1u, 2u, 7u, 32u}) {
        for (uint64_t bound : {uint64_t(1), uint64_t(5), uint64_t(1000)}) {
            std::atomic<uint64_t> under_way{0}, most{0};
            std::vector<size_t> handed;
            run_in_order<size_t>(
                60, threads, bound, [](size_t) { return uint64_t(1); },
                [&](size_t k) {
                    const uint64_t now = ++under_way;
                    for (uint64_t m = most; now > m && !most.compare_exchange_weak(m, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(k % 7 == 0 ? 2000 : 50));
                    return k * k;
                },
                [&](size_t k, size_t result) {
                    --under_way;
                    EXPECT_EQ(result, k * k);
                    handed.push_back(k);
                });
            ASSERT_EQ(handed.size(), 60u);
            for (size_t k = 0; k < handed.size(); ++k) EXPECT_EQ(handed[k], k);
            // Taken and not yet handed over: never more than the bound allows
            // (the oldest is always taken).
            EXPECT_LE(most.load(), std::max<uint64_t>(bound, 1)) << threads << " threads, bound " << bound;
        }
    }
}

TEST(OrderedPool, AFailureIsRethrownInItsTurnAndNothingAfterIsHandedOver) {
    std::vector<size_t> handed;
    EXPECT_THROW(run_in_order<int>(
                     40, 8, 10, [](size_t) { return uint64_t(1); },
                     [](size_t k) {
                         if (k == 13) throw std::runtime_error("task 13");
                         return int(k);
                     },
                     [&](size_t k, int) { handed.push_back(k); }),
                 std::runtime_error);
    ASSERT_EQ(handed.size(), 13u);
    for (size_t k = 0; k < handed.size(); ++k) EXPECT_EQ(handed[k], k);
}

}  // namespace
}  // namespace zavex
