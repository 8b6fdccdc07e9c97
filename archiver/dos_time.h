// Stored date and time words from a file's modification time.
#pragma once
#include <cstdint>
#include <ctime>

namespace zavex {

struct PackedTime {
    uint16_t date = 0;
    uint16_t time = 0;
    bool clamped = false;  // the year lay outside 1980..2107
};

// Calendar time of `t` in the local zone, or in UTC when `utc` is set,
// packed; seconds are kept to two-second steps.
PackedTime pack_file_time(time_t t, bool utc);

}  // namespace zavex
