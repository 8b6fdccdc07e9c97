// The member listing, the compression ratio and the member's calendar time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "archive_dir.h"
#include "extension_area.h"

namespace zavex {

// Space saved by compression in whole per cent, halves rounded up; 0 when
// nothing was saved.
int percent(uint32_t n, uint32_t m);
// The same ratio in 64 bits, without the wrap of the sizes in percent:
// equal to percent below 4,294,967,168 bytes; zavex's listing and lines.
int wide_percent(uint64_t n, uint64_t m);

// The member's stored date and time as local calendar time (normalised by
// mktime); returns the mktime result.
time_t get_file_dt(const file_entry& file_i, struct tm* file_dt);

// The listing: its two header lines, one line per selected member, and the
// totals line, written to `out` (the program's standard output), not
// flushed. With `modes` a column in front shows the permissions that
// extraction gives each file under the present umask.
void print_listing_header(FILE* out, bool modes = false);
// `fname` is printed with control bytes as "\xHH" (printable_name).
// With `wide` the ratio is wide_percent's.
void list_file(FILE* out, const file_entry& file_i, const std::string& fname, bool wide = false);
// The mode column of zavex list -v: the mode the member's file gets under
// the present umask (from `stamp`, the metadata record's entry, when there
// is one).
void print_listing_mode(FILE* out, const file_entry& file_i, const format::FileStamp* stamp = nullptr);
// The archive program's totals are 32-bit sums with percent's ratio; zavex
// sums in 64 bits and takes wide_percent's (`wide`).
void print_listing_totals(FILE* out, uint64_t total_us, uint64_t total_cs, uint32_t fcnt, bool modes = false,
                          bool wide = false);

}  // namespace zavex
