// The member listing, the compression ratio and the member's calendar time.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "archive_dir.h"

namespace zavex {

extern const char header1[];
extern const char header2[];
extern const char header3[];
extern const char date_time_f[];

// Space saved by compression in whole per cent, halves rounded up; 0 when
// nothing was saved.
int percent(uint32_t n, uint32_t m);

// The member's stored date and time as local calendar time (normalised by
// mktime); returns the mktime result.
time_t get_file_dt(const file_entry& file_i, struct tm* file_dt);

// One listing line for a selected member.
void list_file(const file_entry& file_i, const std::string& fname);

}  // namespace zavex
