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

// Local calendar time of `t`, packed; seconds are kept to two-second steps.
PackedTime pack_local_time(time_t t);

}  // namespace zavex
