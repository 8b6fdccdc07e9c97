#include "dos_time.h"

#include "archive_format.h"

namespace zavex {

using format::pack_date;
using format::pack_time;

PackedTime pack_local_time(time_t t) {
    PackedTime packed;
    struct tm local {};
    if (!localtime_r(&t, &local)) {
        packed.clamped = true;
        local = tm{};
        local.tm_year = 80;
        local.tm_mday = 1;
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        packed.date = pack_date(1980, 1, 1);
        packed.clamped = true;
    } else if (year > 2107) {
        packed.date = pack_date(2107, 12, 31);
        packed.time = pack_time(23, 59, 58);
        packed.clamped = true;
        return packed;
    } else {
        packed.date = pack_date(year, local.tm_mon + 1, local.tm_mday);
        packed.time = pack_time(local.tm_hour, local.tm_min, local.tm_sec);
        return packed;
    }
    return packed;
}

}  // namespace zavex
