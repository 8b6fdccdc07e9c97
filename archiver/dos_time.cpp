/*
 * Turns a Unix time into packed date and time words, setting clamped when the year does not fit
 * the format.
 */
#include "dos_time.h"

#include "archive_format.h"

namespace zavex {

using format::pack_date;
using format::pack_time;

PackedTime pack_file_time(time_t t, bool utc) {
    PackedTime packed;
    struct tm calendar {};
    // Conversion fails when the year does not fit a tm. tm_year counts from 1900 and tm_mon from
    // 0, so this gives 1 January 1980, midnight.
    if (!(utc ? gmtime_r(&t, &calendar) : localtime_r(&t, &calendar))) {
        packed.clamped = true;
        calendar = tm{};
        calendar.tm_year = 80;
        calendar.tm_mday = 1;
    }
    const int year = calendar.tm_year + 1900;
    if (year < 1980) {
        packed.date = pack_date(1980, 1, 1);
        packed.clamped = true;
    } else if (year > 2107) {
        packed.date = pack_date(2107, 12, 31);
        packed.time = pack_time(23, 59, 58);
        packed.clamped = true;
        return packed;
    } else {
        packed.date = pack_date(year, calendar.tm_mon + 1, calendar.tm_mday);
        packed.time = pack_time(calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
        return packed;
    }
    return packed;
}

}  // namespace zavex
