#include "extract_member.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "archive_format.h"
#include "case_table.h"
#include "console_key.h"
#include "create_path.h"
#include "failure.h"
#include "fs_names.h"
#include "listing.h"
#include "member_decode.h"
#include "member_prefetch.h"
#include "output_file.h"
#include "path_beneath.h"
#include "printable.h"
#include "progress_meter.h"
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


bool user_allows_overwrite(const std::string& ffname) {
    const ProgressPause no_progress_line;
    std::fprintf(stderr, "File: %s\nAlready Exists. Overwrite? y/n ", printable_name(ffname).c_str());
    std::fflush(stderr);
    const unsigned char choice = read_answer_key();
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    return lower_case(choice) == 'y';
}

}  // namespace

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
                std::fprintf(stderr, "%s: exists, kept (overwrite with -o)\n", printable_name(ffname).c_str());
                std::fflush(stderr);
            }
            return false;
        }
        return user_allows_overwrite(ffname);
    }
    return true;
}

void print_progress_line(const ExtractorState& state, const file_entry& member, const std::string& ffname) {
    const uint32_t k = uint32_t((printable_name(ffname).size() + darch_len) / 8);
    const size_t tabs = state.max_tabs >= k ? 1 + state.max_tabs - k : 1;
    for (size_t i = 0; i < tabs; ++i) std::fputc('\t', stdout);
    std::printf(" %8lu -> %8lu: %2u%%\n", (unsigned long)member.compressed_file_size,
                (unsigned long)member.uncompressed_file_size,
                unsigned(percent(member.uncompressed_file_size, member.compressed_file_size)));
    flush_standard_output();
}

void skip_unwritten(ExtractorState& state) { ++state.unwritten_members; }

// The member's folder could not be created (errno tells why): the archive
// program's text for every member, zavex's reason once per folder.
void report_folder_not_created(ExtractorState& state, const std::string& shown_path, const std::string& ffname) {
    const int error = errno;
    if (!state.settings.explain_unwritten) {
        std::fprintf(stderr, "Could not Create Path: %s\nSkipping: %s\n", printable_name(shown_path).c_str(),
                     printable_name(ffname).c_str());
    } else if (state.failed_folders.insert(shown_path).second) {
        if (error == ELOOP)
            std::fprintf(stderr, "zavex: %s: a symbolic link is in the way (links are never followed)\n",
                         printable_name(shown_path).c_str());
        else
            std::fprintf(stderr, "zavex: %s: cannot create the folder: %s\n", printable_name(shown_path).c_str(),
                         std::strerror(error));
    } else if (state.settings.verbose) {
        std::fprintf(stderr, "zavex: %s: not written, its folder could not be created\n",
                     printable_name(ffname).c_str());
    }
    std::fflush(stderr);
}

// The member's file could not be opened for writing (errno tells why).
void report_file_not_opened(const ExtractSettings& s, const std::string& ffname) {
    const int error = errno;
    if (s.explain_unwritten)
        std::fprintf(stderr, "zavex: %s: cannot create the file: %s\n", printable_name(ffname).c_str(),
                     std::strerror(error));
    else
        std::fprintf(stderr, "Could not open file: %s\nFor output, skipping.\n", printable_name(ffname).c_str());
    std::fflush(stderr);
}

namespace {

// A ".." component as stored, or once a drive or root prefix is dropped.
bool leaves_current_directory(const std::string& name) {
    bool stripped = false;
    return has_parent_component(name) || has_parent_component(strip_root_prefix(name, &stripped));
}

}  // namespace

bool refuse_destination(const std::string* path, const std::string& filename, const std::string& ffname) {
    if ((path && leaves_current_directory(*path)) || leaves_current_directory(filename) ||
        leaves_current_directory(ffname)) {
        std::fprintf(stderr, "%s: name with \"..\" would leave the current directory, skipping\n",
                     printable_name(ffname).c_str());
        return true;
    }
    if (ffname.size() > kMaxDestinationName || (path && path->size() > kMaxDirectoryPath)) {
        std::fprintf(stderr, "%s: name too long, skipping\n", printable_name(ffname).c_str());
        return true;
    }
    return false;
}

namespace {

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
                  const std::string& destination, MemberOutput form = MemberOutput::Bytes) {
    std::string prefetched;
    if (state.prefetch && state.prefetch->take(size_t(&member - state.archive.files.data()), &prefetched))
        return write_prefetched(state, prefetched, out, destination);
    try {
        decode_member_checked(state.decoder, member, state.input, out, state.decode, state.on_output, form);
    } catch (Failure& failure) {
        if (failure.kind == FailureKind::WriteFailed) failure.destination = destination;
        failure.member = ffname;
        throw;
    }
}

// The member's folder beneath the destination and its file's name in it;
// `parent` stays closed when a folder is missing or cannot be opened.
// Returns false when a symbolic link stands anywhere on the way: the member
// is then not written at all.
bool resolve_destination(int destination_dir, const std::string& native, FolderFd* parent, std::string* last) {
    parent->reset(open_parent_beneath(destination_dir, native, false, last));
    if (!parent->is_open()) return errno != ELOOP;
    struct stat st;
    if (fstatat(parent->get(), last->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return true;
    errno = ELOOP;
    return false;
}

// Writes the member to its file under the overwrite policy; returns after a
// skip or a completed member. No symbolic link is followed on the way: a
// member whose path meets one is reported like a folder that cannot be made.
void extract_to_file(ExtractorState& state, const file_entry& member, const std::string* path,
                     const std::string& ffname) {
    const ExtractSettings& s = state.settings;
    bool stripped = false;
    const std::string native = to_native_path(strip_root_prefix(ffname, &stripped));
    if (stripped) std::fprintf(stderr, "%s: leading \"\\\", \"/\" or drive removed\n", printable_name(ffname).c_str());
    const std::string shown_path = path ? shown(s, *path) : ffname;

    FolderFd parent;
    std::string last;
    if (!resolve_destination(state.destination_dir, native, &parent, &last)) {
        report_folder_not_created(state, shown_path, ffname);
        return skip_unwritten(state);
    }
    struct stat st;
    const bool exists = parent.is_open() && fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
        if (!existing_file_gives_way(s, member, ffname, st)) {
            ++state.kept_existing;
            return;
        }
    } else {
        if (s.freshen_file) {
            std::fprintf(stderr, "File: %s\nDoes Not exist, Cannot Freshen.\n", printable_name(ffname).c_str());
            std::fflush(stderr);
            ++state.passed_over;
            return;
        }
        if (path && !directory_ready(state.destination_dir, *path)) {
            report_folder_not_created(state, shown_path, ffname);
            return skip_unwritten(state);
        }
        // The folder may have been made just now, or swapped for a link.
        if (!resolve_destination(state.destination_dir, native, &parent, &last)) {
            report_folder_not_created(state, shown_path, ffname);
            return skip_unwritten(state);
        }
    }

    OutputFile out;
    if (!parent.is_open() || !out.open(parent.get(), last, exists, member.attrib)) {
        report_file_not_opened(s, ffname);
        return skip_unwritten(state);
    }
    if (s.verbose) std::printf("Extracting %s: ", printable_name(ffname).c_str());
    // A failure, whatever it is, leaves neither a damaged nor an incomplete
    // file: `out` removes what it made.
    write_member(state, member, ffname, out.stream(), ffname);
    struct tm file_dt;
    if (!out.commit(get_file_dt(member, &file_dt), member.attrib)) throw_write_failure(ffname, errno);
    ++state.written_members;
    if (s.verbose) print_progress_line(state, member, ffname);
}

bool is_link_member(const file_entry& member) { return (member.attrib & format::kAttribLink) != 0; }

// Decodes a link member's target into memory; the archive stands at its data.
std::string read_link_target(ExtractorState& state, const file_entry& member, const std::string& ffname) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) throw std::bad_alloc();
    try {
        write_member(state, member, ffname, memory, ffname);
    } catch (...) {
        std::fclose(memory);
        std::free(buffer);
        throw;
    }
    // Closing a memory stream fails only when it cannot grow: the target
    // would be cut short.
    const bool whole = std::fclose(memory) == 0;
    std::string target(whole ? buffer : "", whole ? size : 0);
    std::free(buffer);
    if (!whole) throw std::bad_alloc();
    return target;
}

// A link member extracted to files: its target now, the link itself once
// every other member is out.
void defer_link(ExtractorState& state, const file_entry& member, const std::string* path, const std::string& ffname) {
    if (member.uncompressed_file_size > format::kMaxLinkTarget) {
        std::fprintf(stderr, "%s: link target longer than %zu bytes, skipping\n", printable_name(ffname).c_str(),
                     format::kMaxLinkTarget);
        return skip_unwritten(state);
    }
    DeferredLink link;
    link.member = size_t(&member - state.archive.files.data());
    link.ffname = ffname;
    link.has_path = path != nullptr;
    if (path) link.path = *path;
    link.target = read_link_target(state, member, ffname);
    if (link.target.empty() || link.target.find('\0') != std::string::npos) {
        std::fprintf(stderr, "%s: link target empty or holding a NUL byte, skipping\n", printable_name(ffname).c_str());
        return skip_unwritten(state);
    }
    state.deferred_links.push_back(std::move(link));
}

// The name in a listing line: zavex shows a link as "name -> target".
std::string listed_name(ExtractorState& state, const file_entry& member, const std::string& ffname) {
    if (!state.settings.slash_names || !is_link_member(member) || member.uncompressed_file_size > format::kMaxLinkTarget)
        return ffname;
    return ffname + " -> " + read_link_target(state, member, ffname);
}

}  // namespace

std::string shown(const ExtractSettings& s, const std::string& stored) {
    return s.slash_names ? shown_name(stored) : stored;
}

void note_matching_masks(ExtractorState& state, const std::string& ffname) {
    const ExtractSettings& s = state.settings;
    std::vector<bool>& matched = state.include_mask_matched;
    matched.resize(s.filename_masks.size());
    for (size_t i = 0; i < s.filename_masks.size(); ++i)
        if (!matched[i] && mask_matches(s.filename_masks[i], s.ignore_case, ffname)) matched[i] = true;
}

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
    const std::string stored_name = path ? *path + filename : filename;

    note_matching_masks(state, stored_name);
    file_i.mark_as_use = member_selected(s, stored_name);
    if (!file_i.mark_as_use) return 0;
    const std::string ffname = shown(s, stored_name);

    if (s.list_only) {
        if (s.list_modes) print_listing_mode(file_i);
        list_file(file_i, listed_name(state, file_i, ffname));
        flush_standard_output();
        return 1;
    }
    if (output) {
        if (is_link_member(file_i)) return 1;  // a link has no contents to write
        if (s.verbose) std::printf("Extracting %s: ", printable_name(ffname).c_str());
        write_member(state, file_i, ffname, output, kStandardOutput);
        ++state.written_members;
        if (s.verbose) print_progress_line(state, file_i, ffname);
        return 1;
    }
    if (refuse_destination(path, filename, ffname)) {
        skip_unwritten(state);
        return 1;
    }
    if (is_link_member(file_i)) defer_link(state, file_i, path, ffname);
    else extract_to_file(state, file_i, path, ffname);
    return 1;
}

void show_banner_member(ExtractorState& state, file_entry& banner) {
    const std::string name = state.archive.destination_name(banner, read_stored_name(banner, state.input));
    write_member(state, banner, name, stdout, kStandardOutput, MemberOutput::Text);
}

}  // namespace zavex
