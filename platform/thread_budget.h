// The one thread budget of a run: how many threads may be busy at once,
// decided once, where the run starts, and handed down to everything that
// starts threads. No library counts processors for itself.
#pragma once

namespace zavex {

// The processors this process may run on (its affinity mask), capped by
// `cap` when it is not 0 (zavex -T N). At least 1.
unsigned thread_budget_for_this_run(unsigned cap = 0);

}  // namespace zavex
