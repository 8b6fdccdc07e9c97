#include "extract_member.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "case_table.h"
#include "console_key.h"
#include "create_path.h"
#include "failure.h"
#include "fs_names.h"
#include "listing.h"
#include "member_decode.h"
#include "member_prefetch.h"
#include "output_file.h"
#include "safe_names.h"
#include "wildcard.h"

namespace zavex {
namespace {

const char kStandardOutput[] = "standard output";

bool mask_matches(const std::string& mask, bool ignore_case, const std::string& name) {
    return recmatch(mask.c_str(), name.c_str(), int(ignore_case)) == 1;
}

bool matches_any(const std::vector<std::string>& masks, bool ignore_case, const std::string& name) {
    for (const std::string& mask : masks)
        if (mask_matches(mask, ignore_case, name)) return true;
    return false;
}

// Marks every include mask that matches `ffname`, whether or not an earlier
// mask or an exclude mask decides the member, so that the run can name the
// masks that matched nothing.
void note_matching_masks(ExtractorState& state, const std::string& ffname) {
    const ExtractSettings& s = state.settings;
    std::vector<bool>& matched = state.include_mask_matched;
    matched.resize(s.filename_masks.size());
    for (size_t i = 0; i < s.filename_masks.size(); ++i)
        if (!matched[i] && mask_matches(s.filename_masks[i], s.ignore_case, ffname)) matched[i] = true;
}

bool user_allows_overwrite(const std::string& ffname) {
    std::fprintf(stderr, "File: %s\nAlready Exists. Overwrite? y/n ", ffname.c_str());
    std::fflush(stderr);
    const unsigned char choice = read_answer_key();
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    return lower_case(choice) == 'y';
}

// Whether an existing destination gives way to the member.
bool existing_file_gives_way(const ExtractSettings& s, const file_entry& member, const std::string& ffname,
                             const struct stat& st) {
    if (s.never_over_write_existing) return false;
    if (s.freshen_file || s.update_files) {
        struct tm file_dt;
        const time_t file_dt_t = get_file_dt(member, &file_dt);
        if (st.st_mtime >= file_dt_t) return false;
    }
    if (s.query_first) {
        if (s.keep_existing_and_report) {
            if (!s.quiet) {
                std::fprintf(stderr, "%s: exists, kept (overwrite with -o)\n", ffname.c_str());
                std::fflush(stderr);
            }
            return false;
        }
        return user_allows_overwrite(ffname);
    }
    return true;
}

void print_progress_line(const ExtractorState& state, const file_entry& member, const std::string& ffname) {
    const uint32_t k = uint32_t((ffname.size() + darch_len) / 8);
    const size_t tabs = state.max_tabs >= k ? 1 + state.max_tabs - k : 1;
    for (size_t i = 0; i < tabs; ++i) std::fputc('\t', stdout);
    std::printf(" %8lu -> %8lu: %2u%%\n", (unsigned long)member.compressed_file_size,
                (unsigned long)member.uncompressed_file_size,
                unsigned(percent(member.uncompressed_file_size, member.compressed_file_size)));
    flush_standard_output();
}

// A selected member that could not be written: the run goes on, but does
// not end as a success.
void skip_unwritten(ExtractorState& state) { ++state.unwritten_members; }

// The member's folder could not be created (errno tells why): the archive
// program's text for every member, zavex's reason once per folder.
void report_folder_not_created(ExtractorState& state, const std::string& path, const std::string& ffname) {
    const int error = errno;
    if (!state.settings.explain_unwritten) {
        std::fprintf(stderr, "Could not Create Path: %s\nSkipping: %s\n", path.c_str(), ffname.c_str());
    } else if (state.failed_folders.insert(path).second) {
        std::fprintf(stderr, "zavex: %s: cannot create the folder: %s\n", path.c_str(), std::strerror(error));
    } else if (state.settings.verbose) {
        std::fprintf(stderr, "zavex: %s: not written, its folder could not be created\n", ffname.c_str());
    }
    std::fflush(stderr);
}

// The member's file could not be opened for writing (errno tells why).
void report_file_not_opened(const ExtractSettings& s, const std::string& ffname) {
    const int error = errno;
    if (s.explain_unwritten)
        std::fprintf(stderr, "zavex: %s: cannot create the file: %s\n", ffname.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "Could not open file: %s\nFor output, skipping.\n", ffname.c_str());
    std::fflush(stderr);
}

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
        return true;
    }
    if (ffname.size() > kMaxDestinationName || (path && path->size() > kMaxDirectoryPath)) {
        std::fprintf(stderr, "%s: name too long, skipping\n", ffname.c_str());
        return true;
    }
    return false;
}

// Creates the member's folder. A stored path that is empty names no folder
// and fails; one that became empty once a root or drive prefix was dropped
// is the destination folder itself.
bool directory_ready(int dir_fd, const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    bool stripped = false;
    const std::string dir = strip_root_prefix(path, &stripped);
    return dir.empty() || check_creat_path(dir_fd, dir) != 0;
}

// Writes what was decoded ahead, checked like the decoder's own output.
void write_prefetched(ExtractorState& state, const std::string& bytes, FILE* out, const std::string& destination) {
    constexpr size_t kPiece = 1 << 16;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - at);
        errno = 0;
        if (std::fwrite(bytes.data() + at, 1, n, out) != n) throw_write_failure(destination, errno);
        if (state.on_output) state.on_output(n);
    }
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) throw_write_failure(destination, errno);
}

// Decodes the member `ffname` into `out`, checked; a refused write names
// `destination`, and every failure of the member's own names the member.
void write_member(ExtractorState& state, const file_entry& member, const std::string& ffname, FILE* out,
                  const std::string& destination) {
    std::string prefetched;
    if (state.prefetch && state.prefetch->take(size_t(&member - state.archive.files.data()), &prefetched))
        return write_prefetched(state, prefetched, out, destination);
    try {
        decode_member_checked(state.decoder, member, state.input, out, state.settings.stop_at_stored_size,
                              state.decode, state.on_output);
    } catch (Failure& failure) {
        if (failure.kind == FailureKind::WriteFailed) failure.destination = destination;
        failure.member = ffname;
        throw;
    }
}

// Writes the member to its file under the overwrite policy; returns after a
// skip or a completed member.
void extract_to_file(ExtractorState& state, const file_entry& member, const std::string* path,
                     const std::string& ffname) {
    const ExtractSettings& s = state.settings;
    bool stripped = false;
    const std::string native = to_native_path(strip_root_prefix(ffname, &stripped));
    if (stripped) std::fprintf(stderr, "%s: leading \"\\\", \"/\" or drive removed\n", ffname.c_str());

    struct stat st;
    const bool exists = fstatat(state.destination_dir, native.c_str(), &st, 0) == 0;
    if (exists) {
        if (!existing_file_gives_way(s, member, ffname, st)) {
            ++state.kept_existing;
            return;
        }
    } else {
        if (s.freshen_file) {
            std::fprintf(stderr, "File: %s\nDoes Not exist, Cannot Freshen.\n", ffname.c_str());
            std::fflush(stderr);
            ++state.passed_over;
            return;
        }
        if (path && !directory_ready(state.destination_dir, *path)) {
            report_folder_not_created(state, *path, ffname);
            return skip_unwritten(state);
        }
    }

    OutputFile out;
    if (!out.open(state.destination_dir, native, exists, member.attrib)) {
        report_file_not_opened(s, ffname);
        return skip_unwritten(state);
    }
    if (s.verbose) std::printf("Extracting %s: ", ffname.c_str());
    // A failure, whatever it is, leaves neither a damaged nor an incomplete
    // file: `out` removes what it made.
    write_member(state, member, ffname, out.stream(), ffname);
    struct tm file_dt;
    if (!out.commit(get_file_dt(member, &file_dt), member.attrib)) throw_write_failure(ffname, errno);
    ++state.written_members;
    if (s.verbose) print_progress_line(state, member, ffname);
}

}  // namespace

bool member_selected(const ExtractSettings& s, const std::string& ffname) {
    if (!s.filename_masks.empty() && !matches_any(s.filename_masks, s.ignore_case, ffname)) return false;
    return s.exclude_masks.empty() || !matches_any(s.exclude_masks, s.ignore_case, ffname);
}

void flush_standard_output() {
    // A buffered write that failed earlier left its reason in errno.
    if (std::ferror(stdout)) throw_write_failure(kStandardOutput, errno);
    errno = 0;
    if (std::fflush(stdout) != 0) throw_write_failure(kStandardOutput, errno);
}

uint32_t decompress_file(ExtractorState& state, file_entry& file_i, FILE* output) {
    const ExtractSettings& s = state.settings;
    const std::string filename = read_stored_name(file_i, state.input);
    const std::string* path = s.junk_paths ? nullptr : state.archive.member_path(file_i);
    const std::string ffname = path ? *path + filename : filename;

    note_matching_masks(state, ffname);
    file_i.mark_as_use = member_selected(s, ffname);
    if (!file_i.mark_as_use) return 0;

    if (s.list_only) {
        if (s.list_modes) print_listing_mode(file_i);
        list_file(file_i, ffname);
        flush_standard_output();
        return 1;
    }
    if (output) {
        if (s.verbose) std::printf("Extracting %s: ", ffname.c_str());
        write_member(state, file_i, ffname, output, kStandardOutput);
        ++state.written_members;
        if (s.verbose) print_progress_line(state, file_i, ffname);
        return 1;
    }
    if (refuse_destination(path, filename, ffname)) {
        skip_unwritten(state);
        return 1;
    }
    extract_to_file(state, file_i, path, ffname);
    return 1;
}

void show_banner_member(ExtractorState& state, file_entry& banner) {
    const std::string name = state.archive.destination_name(banner, read_stored_name(banner, state.input));
    write_member(state, banner, name, stdout, kStandardOutput);
}

}  // namespace zavex
