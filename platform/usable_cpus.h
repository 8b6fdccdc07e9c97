// How many processors this process may run on.
#pragma once

namespace zavex {

// The processors in the process's affinity mask (at least 1).
unsigned usable_cpus();

}  // namespace zavex
