/*
 * Prints the member listing in fixed-width columns and works out the ratios and dates its rows
 * show. The caller prints the heading, then the rows, then the totals. The mode column is a
 * separate call that writes no newline, so it goes just before its member's row. Nothing is
 * remembered between calls: heading, rows and totals must agree on `modes` or the columns shift.
 */
#include "listing.h"

#include <cstdio>

#include "file_metadata.h"
#include "file_stamp.h"
#include "printable.h"

namespace zavex {

int percent(uint32_t n, uint32_t m) {
    // Above 24 bits both sizes are divided by 256, since (n - m) * 200 has to fit 32 bits:
    // 16,777,215 * 200 is 3,355,443,000.
    if (n > 0xFFFFFFu) {
        n = (n + 128) >> 8;
        m = (m + 128) >> 8;
    }
    // For 1000 and 333, 667 * 200 / 1000 is 133 halves of a per cent, and (133 + 1) / 2 gives 67.
    // With n = 0 the test fails, so nothing is divided by zero.
    if (n > m) return int(((n - m) * 200 / n + 1) / 2);
    return 0;
}

int wide_percent(uint64_t n, uint64_t m) {
    // A 64-bit size may need several passes: 2^40 takes three, down to 2^16.
    while (n > 0xFFFFFFu) {
        n = (n + 128) >> 8;
        m = (m + 128) >> 8;
    }
    return n > m ? int(((n - m) * 200 / n + 1) / 2) : 0;
}

time_t get_file_dt(const file_entry& file_i, struct tm* file_dt) {
    *file_dt = tm{};
    file_dt->tm_sec = int(2 * file_i.file_time.twosecs());
    file_dt->tm_min = int(file_i.file_time.minutes());
    file_dt->tm_hour = int(file_i.file_time.hours());
    file_dt->tm_mday = int(file_i.file_date.day());
    file_dt->tm_mon = int(file_i.file_date.month()) - 1;
    // The stored year counts from 1980, tm_year from 1900: 44 becomes 124, the year 2024.
    file_dt->tm_year = int(file_i.file_date.year()) + 80;
    // A negative value leaves it to mktime whether daylight saving time applies.
    file_dt->tm_isdst = -1;
    return mktime(file_dt);
}

namespace {
const char kModeHeading[] = "Mode      ";
const char kModeRule[] = "----------";
const char kModeBlank[] = "          ";
}  // namespace

void print_listing_header(FILE* out, bool modes) {
    std::fprintf(out, "%s Unc. Size Cmp. Size    %% Date       Time  Name\n%s --------- --------- ---- ---------- ----- ----\n",
                 modes ? kModeHeading : "", modes ? kModeRule : "");
}

void print_listing_mode(FILE* out, const file_entry& file_i, const format::FileStamp* stamp) {
    if (is_link_member(file_i)) {  // a link's own permissions mean nothing on Linux
        std::fputs("lrwxrwxrwx", out);
        return;
    }
    const mode_t mode = stamp ? stamped_mode(*stamp) : extracted_mode(file_i.attrib, new_file_mode());
    char text[] = "-rwxrwxrwx";
    // Runs from the owner's read bit down to the others' execute bit: 0640 leaves "-rw-r-----".
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400 >> bit))) text[1 + bit] = '-';
    std::fputs(text, out);
}

void list_file(FILE* out, const file_entry& file_i, const std::string& fname, bool wide) {
    struct tm file_dt;
    get_file_dt(file_i, &file_dt);
    // The date formatted by hand: the C library's strftime brings its locale
    // tables and number parsing into the extractor program (some 6 KB).
    std::fprintf(out, " %9lu %9lu %3u%% %02d/%02d/%04d %02d:%02d %s\n", (unsigned long)file_i.uncompressed_file_size,
                 (unsigned long)file_i.compressed_file_size,
                 unsigned(wide ? wide_percent(file_i.uncompressed_file_size, file_i.compressed_file_size)
                               : percent(file_i.uncompressed_file_size, file_i.compressed_file_size)),
                 file_dt.tm_mon + 1, file_dt.tm_mday, file_dt.tm_year + 1900, file_dt.tm_hour, file_dt.tm_min,
                 printable_name(fname).c_str());
}

void print_listing_totals(FILE* out, uint64_t total_us, uint64_t total_cs, uint32_t fcnt, bool modes, bool wide) {
    if (modes) std::fputs(kModeBlank, out);
    // Without `wide` the ratio uses only the low 32 bits of each sum, while the sums themselves
    // are printed whole.
    std::fprintf(out, " %9llu %9llu %3u%%                  %u Files\n", (unsigned long long)total_us,
                 (unsigned long long)total_cs,
                 unsigned(wide ? wide_percent(total_us, total_cs) : percent(uint32_t(total_us), uint32_t(total_cs))),
                 fcnt);
}

}  // namespace zavex
