// The archive trailer at the end of the file: its readers, the member
// records, and one archive's parsed directory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_format.h"
#include "extension_reader.h"
#include "file_metadata.h"

namespace zavex {

// Packed date and time words; fields are read through the accessors.
struct File_Date_unn {
    uint16_t FDate_word = 0;
    unsigned day() const { return format::date_day(FDate_word); }
    unsigned month() const { return format::date_month(FDate_word); }
    unsigned year() const { return FDate_word >> 9; }  // years since 1980
};
struct File_Time_unn {
    uint16_t FTime_word = 0;
    unsigned twosecs() const { return FTime_word & 0x1F; }
    unsigned minutes() const { return format::time_minutes(FTime_word); }
    unsigned hours() const { return format::time_hours(FTime_word); }
};

struct file_entry {
    uint32_t path = 0;
    uint8_t filename_length = 0;
    uint32_t uncompressed_file_size = 0;
    uint32_t compressed_file_size = 0;
    File_Date_unn file_date;
    File_Time_unn file_time;
    uint32_t attrib = 0;
    uint32_t crc = 0;
    int32_t file_offset = 0;
    uint8_t banner_file = 0;
    uint8_t mark_as_use = 0;
};
using fep = file_entry*;

// A member that stands for a symbolic link: its contents are the target.
inline bool is_link_member(const file_entry& member) { return (member.attrib & format::kAttribLink) != 0; }

// One archive's directory: counts, paths and member records with positions.
struct Archive {
    uint32_t number_of_files = 0;
    uint32_t banner_file = 0;  // 1-based index of the banner member, 0 = none
    uint32_t path_cnt = 0;
    std::vector<std::string> path_list;  // empty when paths are not kept
    std::vector<file_entry> files;
    // The archive file's size when this was read: the members' positions
    // count back from its end.
    uint64_t file_size = 0;
    // This system's records in front of the members (absent in archives
    // made elsewhere or before them).
    ExtensionArea extension;
    // Modes and times from its metadata record, when it has a usable one.
    FileMetadata metadata;

    // The member's directory path, or null when it has none (or paths are
    // not kept).
    const std::string* member_path(const file_entry& member) const;
    // Directory path followed directly by the stored name.
    std::string destination_name(const file_entry& member, const std::string& stored_name) const;
    // The banner member's record, or null.
    const file_entry* banner() const;
    // Marks the banner member's record (`banner_file`), which the member
    // loop then passes over when writing; returns it, or null.
    file_entry* mark_banner();
};

// Readers. Each failed check throws Failure with its kind.
void read_central_dir(uint32_t* nf, uint32_t* bf, uint32_t* pc, FILE* input);
// `pathlist` null: check and pass over the paths without keeping them.
uint32_t read_path_dir(std::vector<std::string>* pathlist, uint32_t pathcnt, FILE* input);
uint32_t read_dir_entry(uint32_t fcnt, fep f_entry, FILE* input);

// Reads the whole trailer: counts, paths (unless `keep_paths` is false) and
// every record with its position. A record whose path index names no stored
// path (when paths are kept) or whose position lies before the start of the
// file is reported as a damaged record. The extension area is read too; a
// damaged one is left for the caller to judge.
Archive read_archive(FILE* input, bool keep_paths);

}  // namespace zavex
