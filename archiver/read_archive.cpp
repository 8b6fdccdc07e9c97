/*
 * Lists, tests or extracts the members of an archive, returning 0 or 1 as the exit code. All three
 * commands first go through open_archive, which reads the directory that they then walk as
 * `files`, a list kept outside these functions along with the extraction settings. Listing and
 * extraction hand each entry to decompress_file one after another. Testing instead decodes members
 * on several threads through check_member, which keeps none of the output, and reports once all
 * threads have ended.
 */
#include "read_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "archive_dir.h"
#include "block_decoder.h"
#include "extract_member.h"
#include "file_stamp.h"
#include "listing.h"
#include "pipelined_decoder.h"
#include "program_exit.h"
#include "settings.h"

namespace zavex {
namespace {

// Opens the archive and reads its directory; null after reporting a failure.
FILE* open_archive(const std::string& archive, bool keep_paths) {
    FILE* input = std::fopen(archive.c_str(), "rb");
    if (!input) {
        std::fprintf(stderr, "zavex: %s: %s\n", archive.c_str(), std::strerror(errno));
        return nullptr;
    }
    // A ProgramExit thrown by the directory reader ends here as a message and a null result, with
    // the stream closed. On success the caller owns the stream and has to close it.
    try {
        read_archive_directory(input, keep_paths);
    } catch (const ProgramExit& e) {
        std::fprintf(stderr, "zavex: %s: not a readable archive (damaged trailer, code %d)\n", archive.c_str(), e.code);
        std::fclose(input);
        return nullptr;
    }
    return input;
}

// Counts and checks what a member decodes to, without keeping it.
struct CheckingSink {
    uint64_t limit;
    uint64_t written = 0;
    static void write(void* ctx, const uint8_t*, size_t len) {
        auto* self = static_cast<CheckingSink*>(ctx);
        self->written += len;
        // Exactly `limit` bytes pass; the first write beyond it throws, which ends the decoding
        // early instead of letting an overlong stream run on. check_member turns the exception
        // into its result text.
        if (self->written > self->limit) throw std::length_error("more data than the stored size");
    }
};

// Decodes member `i` completely; returns "" when it is sound, else why not.
std::string check_member(FILE* input, DecoderState& state, const file_entry& member) {
    // Offsets count back from the end of the archive, and the stored name comes before the data:
    // with file_offset 100 and filename_length 5 the stream is placed 95 bytes before the end. The
    // casts come first so that the negation is done on a signed type.
    if (fseeko(input, -off_t(member.file_offset) + off_t(member.filename_length), SEEK_END) != 0)
        return "cannot seek to its data";
    CheckingSink checker{member.uncompressed_file_size};
    ByteSink sink{CheckingSink::write, &checker};
    uint32_t crc = 0;
    try {
        if (decodeMemberFromFile(state, input, sink, &crc, decodeMemberPipelined) != DecodeOutcome::Decoded)
            return "unknown stream header";
    } catch (const DecodeError& e) {
        switch (e.failure) {
            case kStreamEOF: return "data ends unexpectedly";
            case kBlockOverrun: return "block overrun";
            case kUnblockError: return "block does not unblock correctly";
            case kOutOfMemory: return "not enough memory to decode";
        }
    } catch (const std::length_error& e) {
        return e.what();
    }
    // The sink stops only output that is too long, so output that is too short shows up here.
    if (checker.written != member.uncompressed_file_size) return "size differs from the stored size";
    if (crc != member.crc) return "CRC mismatch";
    return "";
}

// "-rwxr-x---" for the permission bits of a regular file.
std::string mode_text(mode_t mode) {
    std::string text = "-rwxrwxrwx";
    // Bit 0 is the owner's read permission and goes to text[1]; text[0] stays '-'. For 0750 the
    // masks 0020, 0004, 0002 and 0001 find no bit set, giving "-rwxr-x---".
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400 >> bit))) text[size_t(1 + bit)] = '-';
    return text;
}

}  // namespace

int list_archive(const std::string& archive, bool show_modes) {
    FILE* input = open_archive(archive, true);
    if (!input) return 1;
    // With modes, a column in front: what extraction under this umask gives.
    const std::string headers = header1;
    // The header is split after its first newline so that the mode column can be put in front of
    // both of its lines. Title, dashes and mode_text are each 10 characters wide, which keeps the
    // columns aligned.
    const size_t second_line = headers.find('\n') + 1;
    const std::string mode_column = show_modes ? "Mode      " : "";
    std::printf((mode_column + headers.substr(0, second_line) + (show_modes ? "----------" : "") +
                 headers.substr(second_line)).c_str());
    const mode_t base_mode = new_file_mode();
    uint32_t fcnt = 0, total_us = 0, total_cs = 0;
    for (file_entry& member : files) {
        // Printed without a newline, so that the member's own row follows on the same line.
        if (show_modes) std::printf("%s", mode_text(extracted_mode(member.attrib, base_mode)).c_str());
        decompress_file(1, nullptr, 0, nullptr, 0, 0, &member, input, nullptr);
        ++fcnt;
        total_us += member.uncompressed_file_size;
        total_cs += member.compressed_file_size;
    }
    std::printf("%s", std::string(mode_column.size(), ' ').c_str());
    std::printf(header3, (unsigned long)total_us, (unsigned long)total_cs, unsigned(percent(total_us, total_cs)), fcnt);
    std::fclose(input);
    return 0;
}

int test_archive(const std::string& archive, unsigned threads, int verbosity) {
    FILE* first = open_archive(archive, true);
    if (!first) return 1;
    const size_t n = files.size();
    std::vector<std::string> names(n), problems(n);
    // Names are read through this one stream before any worker starts; the workers later open
    // streams of their own, since a shared file position would be moved under them.
    for (size_t i = 0; i < n; ++i) names[i] = destination_name(files[i], read_stored_name(files[i], first));
    std::fclose(first);

    // Members are independent: each worker decodes whole members with its
    // own stream and decoder state.
    std::atomic<size_t> next{0};
    auto work = [&] {
        FILE* input = std::fopen(archive.c_str(), "rb");
        DecoderState state;
        // fetch_add gives each index to one worker, so each element of `problems` has a single
        // writer and needs no lock. A worker that could not open the archive still records a text
        // for the members it takes, as an empty one would count as sound.
        for (size_t i; (i = next.fetch_add(1)) < n;)
            problems[i] = input ? check_member(input, state, files[i]) : std::string(std::strerror(errno));
        if (input) std::fclose(input);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: 4 threads and 2 members give one pooled
    // thread. A `threads` of 0 is treated as 1.
    for (unsigned t = 1; t < std::max(1u, threads) && t < n; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    size_t failed = 0;
    // Runs after the joins, so the results are complete and come out in directory order, whichever
    // thread finished first.
    for (size_t i = 0; i < n; ++i) {
        if (!problems[i].empty()) {
            ++failed;
            std::fprintf(stderr, "zavex: %s: damaged: %s\n", names[i].c_str(), problems[i].c_str());
        } else if (verbosity >= 2) {
            std::printf("%s: OK\n", names[i].c_str());
        }
    }
    if (verbosity >= 1)
        std::printf("%zu members tested, %zu damaged\n", n, failed);
    return failed ? 1 : 0;
}

namespace {

void apply_extract_settings(const ExtractOptions& o) {
    // Has to come first, or it would undo the assignments below.
    reset_settings();
    ignore_case = o.case_sensitive ? 0 : 1;
    never_over_write_existing = o.never_overwrite;
    query_first = o.overwrite ? 0 : 1;
    keep_existing_and_report = 1;
    stop_at_stored_size = 1;
    freshen_file = o.freshen;
    update_files = o.update;
    junk_paths = o.junk_paths;
    extract_to_stdout = o.to_stdout;
    verbose = o.verbosity >= 2 && !o.to_stdout;
}

bool enter_target_dir(const std::string& dir) {
    if (dir.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "zavex: %s: cannot create the folder: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    // Changes the working directory of the whole process and is not undone, so relative paths used
    // afterwards resolve inside `dir`.
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "zavex: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int extract_archive(const std::string& archive, const ExtractOptions& options) {
    apply_extract_settings(options);
    // The archive is opened before the change of folder, because a relative archive path would
    // otherwise be looked up inside the target folder.
    FILE* input = open_archive(archive, !options.junk_paths);
    if (!input || !enter_target_dir(options.target_dir)) return 1;
    size_t damaged = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // banner_file counts from 1, with 0 for none: a value of 3 skips files[2].
        if (banner_file != 0 && i + 1 == banner_file) continue;
        try {
            decompress_file(0, options.include_masks.data(), uint32_t(options.include_masks.size()),
                            options.exclude_masks.data(), uint32_t(options.exclude_masks.size()), verbose, &files[i],
                            input, options.to_stdout ? stdout : nullptr);
        } catch (const ProgramExit&) {
            ++damaged;
            std::fprintf(stderr, "zavex: %s: damaged (member %zu of %s); going on with the next\n",
                         destination_name(files[i], read_stored_name(files[i], input)).c_str(), i + 1, archive.c_str());
        }
    }
    std::fflush(stdout);
    std::fclose(input);
    return damaged ? 1 : 0;
}

}  // namespace zavex
