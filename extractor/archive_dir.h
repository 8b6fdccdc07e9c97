// The archive trailer at the end of the file: readers, member records and
// the module state they fill.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zavex {

// Packed date and time words; fields are read through the accessors.
struct File_Date_unn {
    uint16_t FDate_word = 0;
    unsigned day() const { return FDate_word & 0x1F; }
    unsigned month() const { return (FDate_word >> 5) & 0x0F; }
    unsigned year() const { return FDate_word >> 9; }
};
struct File_Time_unn {
    uint16_t FTime_word = 0;
    unsigned twosecs() const { return FTime_word & 0x1F; }
    unsigned minutes() const { return (FTime_word >> 5) & 0x3F; }
    unsigned hours() const { return FTime_word >> 11; }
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

// Module state filled from the trailer.
extern uint32_t number_of_files;
extern uint32_t banner_file;
extern uint32_t path_cnt;
extern std::vector<std::string> path_list;  // empty when paths are not kept
extern std::vector<file_entry> files;

// Readers. Each failed check prints its message on standard error and throws
// ProgramExit with the check's exit code.
void read_central_dir(uint32_t* nf, uint32_t* bf, uint32_t* pc, FILE* input);
// `pathlist` null: check and pass over the paths without keeping them.
uint32_t read_path_dir(std::vector<std::string>* pathlist, uint32_t pathcnt, FILE* input);
uint32_t read_dir_entry(uint32_t fcnt, fep f_entry, FILE* input);

// Reads the whole trailer into the module state: counts, paths (unless
// `keep_paths` is false) and every record with its position. A record whose
// path index names no stored path (when paths are kept) or whose position
// lies before the start of the file is reported as a damaged record.
void read_archive_directory(FILE* input, bool keep_paths);

// The directory path of a member, or null when it has none (or paths are not kept).
const std::string* member_path(const file_entry& member);

// Reads the stored name at the start of the member's area; the stream is
// left at the member's compressed data. What cannot be read stays empty.
std::string read_stored_name(const file_entry& member, FILE* input);

// The destination name: directory path followed directly by the stored name.
std::string destination_name(const file_entry& member, const std::string& stored_name);

}  // namespace zavex
