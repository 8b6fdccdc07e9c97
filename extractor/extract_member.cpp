#include "extract_member.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "block_decoder.h"
#include "case_table.h"
#include "checked_output.h"
#include "console_key.h"
#include "create_path.h"
#include "file_stamp.h"
#include "fs_names.h"
#include "listing.h"
#include "output_file.h"
#include "program_exit.h"
#include "safe_names.h"
#include "settings.h"
#include "wildcard.h"

namespace zavex {
namespace {

const char file_listing[] = "\t\t\t\t\t\t\t\t\t\t\t %8lu -> %8lu: %2u%%\n";
const size_t kListingTabs = 11;

DecoderState member_decoder;

bool matches_any(const std::string* masks, uint32_t count, const std::string& name) {
    for (uint32_t i = 0; i < count; ++i)
        if (recmatch(masks[i].c_str(), name.c_str(), int(ignore_case)) == 1) return true;
    return false;
}

// One answer key; the first code of a two-code key is passed over.
unsigned char read_answer() {
    unsigned char choice = static_cast<unsigned char>(read_console_key());
    if (choice == 0) choice = static_cast<unsigned char>(read_console_key());
    return choice;
}

bool user_allows_overwrite(const std::string& ffname) {
    std::fprintf(stderr, "File: %s\nAlready Exists. Overwrite? y/n ", ffname.c_str());
    std::fflush(stderr);
    const unsigned char choice = read_answer();
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    return lower_case(choice) == 'y';
}

// Whether an existing destination gives way to the member.
bool existing_file_gives_way(const file_entry& member, const std::string& ffname, const struct stat& st) {
    if (never_over_write_existing) return false;
    if (freshen_file || update_files) {
        struct tm file_dt;
        const time_t file_dt_t = get_file_dt(member, &file_dt);
        if (st.st_mtime >= file_dt_t) return false;
    }
    if (query_first) {
        if (keep_existing_and_report) {
            std::fprintf(stderr, "%s: exists, kept (overwrite with -o)\n", ffname.c_str());
            std::fflush(stderr);
            return false;
        }
        return user_allows_overwrite(ffname);
    }
    return true;
}

void print_progress_line(const file_entry& member, const std::string& ffname) {
    const uint32_t k = uint32_t((ffname.size() + darch_len) / 8);
    const size_t tabs = max_tabs >= k ? 1 + max_tabs - k : 1;
    const char* tail = file_listing + kListingTabs - 1;  // one tab, then the figures
    for (size_t i = 1; i < tabs; ++i) std::fputc('\t', stdout);
    std::printf(tail, (unsigned long)member.compressed_file_size, (unsigned long)member.uncompressed_file_size,
                unsigned(percent(member.uncompressed_file_size, member.compressed_file_size)));
    flush_standard_output();
}

[[noreturn]] void fail_crc() {
    std::fprintf(stderr, "Corrupt Archive. Invalid CRC\n");
    std::fflush(stderr);
    throw ProgramExit{125};
}

// Writes the decoded bytes up to `limit` and stops the decoder beyond it.
struct LimitedSink {
    struct Exceeded {};
    FILE* out;
    uint64_t limit;
    uint64_t written = 0;
    static void write(void* ctx, const uint8_t* data, size_t len) {
        auto* self = static_cast<LimitedSink*>(ctx);
        const uint64_t room = self->limit - self->written;
        const size_t n = len > room ? size_t(room) : len;
        errno = 0;
        if (std::fwrite(data, 1, n, self->out) != n) throw OutputWriteError{errno};
        self->written += n;
        if (n < len) throw Exceeded{};
    }
};

void flush_member_output(FILE* out) {
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) throw OutputWriteError{errno};
}

// Decodes the member from the current position of `input` into `out` and
// checks its CRC. Decoding failures are reported and thrown as ProgramExit;
// a failed write is thrown as OutputWriteError for the caller to report.
void decode_and_check(const file_entry& member, FILE* input, FILE* out) {
    uint32_t crc = 0;
    LimitedSink limited{out, stop_at_stored_size ? member.uncompressed_file_size : UINT64_MAX};
    ByteSink sink{LimitedSink::write, &limited};
    DecodeOutcome outcome;
    try {
        outcome = decodeMemberFromFile(member_decoder, input, sink, &crc);
    } catch (const DecodeError& e) {
        flush_member_output(out);
        printDecodeFailure(e);
        throw ProgramExit{e.failure};
    } catch (const LimitedSink::Exceeded&) {
        flush_member_output(out);
        std::fprintf(stderr, "Corrupt Archive. Member larger than its stored size\n");
        std::fflush(stderr);
        throw ProgramExit{125};
    }
    flush_member_output(out);
    if (outcome != DecodeOutcome::Decoded || crc != member.crc) fail_crc();
}

// A selected member that could not be written: the run goes on, but does
// not end as a success.
void count_unwritten() { ++unwritten_members; }

// A ".." component as stored, or once a drive or root prefix is dropped.
bool leaves_current_directory(const std::string& name) {
    bool stripped = false;
    return has_parent_component(name) || has_parent_component(strip_root_prefix(name, &stripped));
}

// Checks that make a member unsafe or impossible to write as a file. The
// joined name is checked too: a path "." and a name ".\x" make "..\x".
bool refuse_destination(const std::string* path, const std::string& filename, const std::string& ffname) {
    if ((path && leaves_current_directory(*path)) || leaves_current_directory(filename) ||
        leaves_current_directory(ffname)) {
        std::fprintf(stderr, "%s: name with \"..\" would leave the current directory, skipping\n", ffname.c_str());
        count_unwritten();
        return true;
    }
    if (ffname.size() > kMaxDestinationName || (path && path->size() > kMaxDirectoryPath)) {
        std::fprintf(stderr, "%s: name too long, skipping\n", ffname.c_str());
        count_unwritten();
        return true;
    }
    return false;
}

// Creates the member's folder. A stored path that is empty names no folder
// and fails; one that became empty once a root or drive prefix was dropped
// is the current folder.
bool directory_ready(const std::string& path) {
    if (path.empty()) return false;
    bool stripped = false;
    const std::string dir = strip_root_prefix(path, &stripped);
    return dir.empty() || check_creat_path(dir) != 0;
}

// Writes the member to its file under the overwrite policy; returns after a
// skip or a completed member.
void extract_to_file(const file_entry& member, const std::string* path, const std::string& ffname, FILE* input,
                     uint32_t verbose_mode) {
    bool stripped = false;
    const std::string native = to_native_path(strip_root_prefix(ffname, &stripped));
    if (stripped) std::fprintf(stderr, "%s: leading \"\\\", \"/\" or drive removed\n", ffname.c_str());

    struct stat st;
    const bool exists = stat(native.c_str(), &st) == 0;
    if (exists) {
        if (!existing_file_gives_way(member, ffname, st)) return;
    } else {
        if (freshen_file) {
            std::fprintf(stderr, "File: %s\nDoes Not exist, Cannot Freshen.\n", ffname.c_str());
            std::fflush(stderr);
            return;
        }
        if (path && !directory_ready(*path)) {
            std::fprintf(stderr, "Could not Create Path: %s\nSkipping: %s\n", path->c_str(), ffname.c_str());
            std::fflush(stderr);
            count_unwritten();
            return;
        }
    }

    OutputFile out;
    if (!open_output_file(native, exists, &out)) {
        std::fprintf(stderr, "Could not open file: %s\nFor output, skipping.\n", ffname.c_str());
        std::fflush(stderr);
        count_unwritten();
        return;
    }
    if (verbose_mode) std::printf("Extracting %s: ", ffname.c_str());
    try {
        decode_and_check(member, input, out.stream);
    } catch (const OutputWriteError& e) {
        discard_output_file(&out);
        fail_write(ffname, e.error);
    } catch (...) {
        abandon_output_file(&out);
        throw;
    }
    if (!commit_output_file(&out)) fail_write(ffname, errno);
    if (verbose_mode) print_progress_line(member, ffname);

    struct tm file_dt;
    set_file_stamp(native, get_file_dt(member, &file_dt), member.attrib);
}

}  // namespace

uint32_t decompress_file(uint32_t listonly, const std::string* include_masks, uint32_t imask_cnt,
                         const std::string* exclude_masks, uint32_t xmask_cnt, uint32_t verbose_mode, fep file_i,
                         FILE* input, FILE* output) {
    const std::string filename = read_stored_name(*file_i, input);
    const std::string* path = junk_paths ? nullptr : member_path(*file_i);
    const std::string ffname = path ? *path + filename : filename;

    file_i->mark_as_use = imask_cnt == 0 || matches_any(include_masks, imask_cnt, ffname);
    if (file_i->mark_as_use && xmask_cnt != 0 && matches_any(exclude_masks, xmask_cnt, ffname)) file_i->mark_as_use = 0;
    if (!file_i->mark_as_use) return 0;

    if (listonly) {
        list_file(*file_i, ffname);
        return 1;
    }
    if (output) {
        if (verbose_mode) std::printf("Extracting %s: ", ffname.c_str());
        try {
            decode_and_check(*file_i, input, output);
        } catch (const OutputWriteError& e) {
            fail_write(kStandardOutputName, e.error);
        }
        if (verbose_mode) print_progress_line(*file_i, ffname);
        return 1;
    }
    if (refuse_destination(path, filename, ffname)) return 1;
    extract_to_file(*file_i, path, ffname, input, verbose_mode);
    return 1;
}

}  // namespace zavex
