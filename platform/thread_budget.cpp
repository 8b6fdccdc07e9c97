/*
 * Caps the usable processor count: 8 with cap 3 gives 3, cap 0 gives 8.
 */
#include "thread_budget.h"

#include <algorithm>

#include "usable_cpus.h"

namespace zavex {

unsigned thread_budget_for_this_run(unsigned cap) {
    const unsigned usable = usable_cpus();
    return cap == 0 ? usable : std::max(1u, std::min(usable, cap));
}

}  // namespace zavex
