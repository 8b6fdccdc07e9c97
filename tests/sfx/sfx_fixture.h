// Building self-extracting archives in tests: the built extractor followed by
// a trailer made with the project's own encoder and trailer writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive_format.h"
#include "files.h"
#include "process.h"
#include "trailer_writer.h"

namespace zavex::test {

struct SfxMember {
    std::string name;
    std::string data;
    uint16_t path_index = 0;
    uint16_t date = format::pack_date(2003, 11, 2);
    uint16_t time = format::pack_time(8, 0, 0);
    uint8_t attrib = format::kAttribArchive;
    bool wrong_crc = false;      // store a CRC that does not match
    std::string stream;          // compressed stream; made from `data` when empty
    uint16_t mode = 0644;        // in the metadata record, if there is one
};

struct SfxArchive {
    std::vector<SfxMember> members;
    std::vector<std::string> paths;
    uint16_t banner = 0;
    // An extension area in front of the members with the metadata record, as
    // zavex create writes it (both programs name new files ahead only with
    // it): each member's mode and its date and time words as UTC, each
    // path 0755 at the default member time.
    bool with_metadata = false;
};

SfxMember make_member(const std::string& name, const std::string& data, uint16_t path_index = 0);

// Member stream of `data` at the given settings.
std::string compress_member(const std::string& data, int threshold = 4, int block_size_100k = 9);

std::string build_trailer_bytes(const SfxArchive& archive);

// Writes the extractor followed by `trailer` as an executable file in `dir`.
std::string write_sfx(const std::string& dir, const std::string& trailer, const std::string& name = "archive.sfx");

// Runs an archive with `args`; `stdin_data` answers its questions.
ProcessResult run_sfx(const std::string& sfx, const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& stdin_data = "");

// The title, count and prompt lines for `count` members and program name `argv0`.
std::string prompt_text(unsigned count, const std::string& argv0);

}  // namespace zavex::test
