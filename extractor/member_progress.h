// A member loop's bytes counted on the program's progress line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive_dir.h"
#include "progress_line.h"

namespace zavex {

// Counts a member's bytes on the progress line as they come, and what it
// did not deliver (a skipped or damaged member) once it is done.
class MemberProgress {
public:
    explicit MemberProgress(ProgressMeter& meter) : meter_(meter) {}
    void add(size_t bytes) {
        counted_ += bytes;
        meter_.add(bytes);
    }
    void member_done(const file_entry& member) {
        if (member.uncompressed_file_size > counted_) meter_.add(member.uncompressed_file_size - counted_);
        counted_ = 0;
    }

private:
    ProgressMeter& meter_;
    uint64_t counted_ = 0;
};

// Bytes a progress line over the member loop counts towards: every member's
// decoded size, the banner member's too unless `without_banner`.
uint64_t progress_total(const Archive& archive, bool without_banner);

}  // namespace zavex
