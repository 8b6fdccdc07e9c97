// The modes and times of the archive's metadata record (its layout in
// format/extension_area.h), as extraction applies them: a file gets its
// mode (the 0777 bits less the umask) when it is opened and its time to the
// nanosecond when it is closed; a stored folder gets both once everything
// the run wrote in it is written. An archive without the record, or with
// one that does not fit its directories, extracts as before.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "extension_area.h"

namespace zavex {

struct FileMetadata {
    std::string entries;  // the record's entries as stored: the members', then the paths'
    size_t members = 0;
    bool present = false;

    // The member's or path's stamp; none without a usable record.
    std::optional<format::FileStamp> member(size_t index) const {
        return index < members ? entry(index) : std::nullopt;
    }
    std::optional<format::FileStamp> path(size_t index_from_1) const {
        return index_from_1 >= 1 ? entry(members + index_from_1 - 1) : std::nullopt;
    }

private:
    std::optional<format::FileStamp> entry(size_t n) const;
};

// The record's body for an archive of `members` members and `paths` paths.
// A body whose counts differ (the archive was changed elsewhere), whose
// length does not fit them or that holds nanoseconds of a second or more is
// passed over whole: no metadata.
FileMetadata parse_metadata_record(const std::string& body, uint32_t members, uint32_t paths);

// The mode an entry gives: its 0777 bits less the umask.
mode_t stamped_mode(const format::FileStamp& stamp);

}  // namespace zavex
