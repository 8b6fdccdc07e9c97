#include "read_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "extraction.h"
#include "extension_listing.h"
#include "extract_reporter.h"
#include "fs_names.h"
#include "interrupt_cleanup.h"
#include "decoder.h"
#include "printable.h"
#include "thread_placement.h"
#include "thread_signals.h"
#include "unique_file.h"
#include "wording.h"

namespace zavex {
namespace {

// Opens the archive and reads its directory into `state`; false after
// reporting a failure.
bool open_archive(const std::string& archive, ExtractorState& state, UniqueFile& file) {
    file.reset(open_archive_file(archive));
    if (!file) {
        std::fprintf(stderr, "zavex: %s: %s\n", printable_name(archive).c_str(), std::strerror(errno));
        return false;
    }
    state.input = file.get();
    try {
        load_archive(state);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zavex: %s: %s\n", printable_name(archive).c_str(), zavex_reason(failure).c_str());
        return false;
    }
    return true;
}

// One of the checks made before anything is written (the digest, the free
// space); false after reporting its failure, in `reason` when given.
template <typename Check>
bool passes(const std::string& archive, const Check& check, const char* reason = nullptr) {
    try {
        check();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zavex: %s: %s\n", printable_name(archive).c_str(),
                     reason ? reason : zavex_reason(failure).c_str());
        return false;
    }
    return true;
}

// Decodes member `member` completely; returns "" when it is sound, else why not.
std::string check_member(ArchiveInput& input, DecoderState& decoder, const file_entry& member, MemberProgress& progress,
                         MemberDecoder decode) {
    try {
        decode_member_checked(decoder, member, input, nullptr, decode, [&](size_t n) { progress.add(n); });
    } catch (const Failure& failure) {
        return zavex_reason(failure);
    }
    return "";
}

// The folder that extraction writes into; a missing one is filled under a
// temporary name and named only when the whole run succeeded (TargetFolder).
bool open_target_dir(const std::string& dir, TargetFolder& folder, ExtractionReporter& reporter) {
    if (dir.empty()) return true;
    const bool opened = folder.open(dir);
    const int error = errno;
    for (const std::string& left : folder.leftovers()) reporter.leftover_folder(left);
    if (!opened)
        std::fprintf(stderr, "zavex: %s: cannot create the folder: %s\n", printable_name(dir).c_str(),
                     std::strerror(error));
    return opened;
}

// Gives a folder filled under a temporary name its name; false after saying
// why it could not.
bool finish_target_dir(const std::string& dir, TargetFolder& folder) {
    if (folder.finish()) return true;
    std::fprintf(stderr, "zavex: %s: cannot be given its name: %s\n", printable_name(dir).c_str(),
                 std::strerror(errno));
    return false;
}

// Masks as typed, and as they match stored names.
void set_masks(ExtractSettings& s, const std::vector<std::string>& include, const std::vector<std::string>& exclude) {
    s.typed_include_masks = include;
    s.filename_masks.clear();
    for (const std::string& m : include) s.filename_masks.push_back(mask_for_stored_names(m));
    s.exclude_masks.clear();
    for (const std::string& m : exclude) s.exclude_masks.push_back(mask_for_stored_names(m));
}

ExtractSettings settings_for(const ExtractOptions& o) {
    ExtractSettings s;
    s.ignore_case = !o.case_sensitive;
    OverwriteOptions overwrite;
    overwrite.never_over_write_existing = o.never_overwrite;
    overwrite.freshen_file = o.freshen;
    overwrite.update_files = o.update;
    overwrite.query_first = !o.overwrite;
    overwrite.question_possible = false;  // an existing file is kept and reported instead
    s.policy = overwrite_policy(overwrite);
    s.junk_paths = o.junk_paths;
    s.extract_to_stdout = o.to_stdout;
    s.verbose = o.verbosity >= 2 && !o.to_stdout;
    set_masks(s, o.include_masks, o.exclude_masks);
    return s;
}

bool progress_wanted(int verbosity) { return verbosity >= 1 && isatty(STDERR_FILENO); }

// Failures of the loop that end it: reported here, once, with the name
// that failed shown as zavex shows names.
int report(Failure failure) {
    failure.destination = shown_name(failure.destination);
    std::fputs(failure_message(failure).c_str(), stderr);
    return 1;
}

}  // namespace

FILE* open_archive_file(const std::string& archive) {
    FILE* f = std::fopen(archive.c_str(), "rb");
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

int list_archive(const std::string& archive, const ListOptions& options) {
    ExtractorState state;
    state.settings.list_only = true;
    ZavexReporter reporter(false, options.show_modes);
    state.reporter = &reporter;
    set_masks(state.settings, options.include_masks, options.exclude_masks);
    UniqueFile file;
    if (!open_archive(archive, state, file)) return 1;
    try {
        print_listing_header(stdout, options.show_modes);
        const ListingTotals totals = run_member_loop(state, nullptr);
        print_listing_totals(stdout, totals.total_us, totals.total_cs, totals.fcnt, options.show_modes, true);
        if (options.show_modes) print_extension_area(state.archive.extension);
        flush_standard_output();
    } catch (const Failure& failure) {
        return report(failure);
    }
    return report_unmatched_masks(state) ? 1 : 0;
}

int test_archive(const std::string& archive, unsigned threads, int verbosity) {
    ExtractorState state;
    UniqueFile first;
    if (!open_archive(archive, state, first)) return 1;
    // test writes nothing either way: its line says what it found, and the
    // damaged members are named after it.
    const bool digest_matches = passes(archive, [&] { check_archive_digest(state); },
                                       "damaged archive: its bytes differ from its digest");
    const std::vector<file_entry>& files = state.archive.files;
    const size_t n = files.size();
    std::vector<std::string> problems(n);
    // Names are read back only when printed: a crafted directory can give
    // every member a path of 64 KB.
    const auto name_of = [&](size_t i) {
        return printable_name(
            shown_name(state.archive.destination_name(files[i], read_stored_name(files[i], state.members))));
    };

    // Members are independent: each worker decodes whole members with its
    // own stream and decoder state, the costliest first, so that the workers
    // finish together (a member of 10 MB among 3 MB of small ones took 278 ms
    // so, on one thread beside them, and 309 ms on two after them). At most `threads` threads are busy: a worker decodes
    // a member on two threads only while one is to spare, which is when
    // other workers have run out of members.
    const std::vector<size_t> order = costliest_first(files);
    std::atomic<size_t> next{0};
    const unsigned limit = std::max(1u, threads);
    const unsigned workers = unsigned(std::min<size_t>(limit, std::max<size_t>(n, 1)));
    std::atomic<unsigned> busy{workers};
    ProgressMeter progress(progress_wanted(verbosity), progress_total(state.archive, false));
    auto work = [&] {
        UniqueFile input(std::fopen(archive.c_str(), "rb"));
        const std::string open_error = input ? "" : std::strerror(errno);
        ArchiveInput reader(input ? fileno(input.get()) : -1, state.archive);
        DecoderState decoder;
        MemberProgress member_progress(progress);
        for (size_t k; (k = next.fetch_add(1)) < n;) {
            const size_t i = order[k];
            const bool spare = busy.fetch_add(1) < limit;
            if (!spare) busy.fetch_sub(1);
            problems[i] = input ? check_member(reader, decoder, files[i], member_progress,
                                               spare ? decodeMemberPipelined : decodeMember)
                                : open_error;
            if (spare) busy.fetch_sub(1);
            member_progress.member_done(files[i]);
        }
        busy.fetch_sub(1);
    };
    std::vector<std::thread> pool;
    std::deque<ThreadPlacement> placements(workers);
    {
        const InterruptsBlockedForNewThreads blocked;
        for (unsigned t = 1; t < workers; ++t) {
            ThreadPlacement& placement = placements[t];
            placement.prepare();
            pool.emplace_back([&placement, &work] {
                placement.started();
                work();
            });
            placement.place(pool.back().native_handle());
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    progress.finish();

    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!problems[i].empty()) {
            ++failed;
            std::fprintf(stderr, "zavex: %s: damaged: %s\n", name_of(i).c_str(), problems[i].c_str());
        } else if (verbosity >= 2) {
            std::printf("%s: OK\n", name_of(i).c_str());
        }
    }
    if (verbosity >= 1) std::printf("%s tested, %zu damaged\n", counted(n, "member").c_str(), failed);
    return failed || !digest_matches ? 1 : 0;
}

int extract_archive(const std::string& archive, const ExtractOptions& options) {
    install_interrupt_cleanup();
    ExtractorState state;
    state.settings = settings_for(options);
    set_thread_budget(state, options.threads);
    state.open_second_input = [archive] { return std::fopen(archive.c_str(), "rb"); };
    ZavexReporter reporter(options.verbosity == 0);
    state.reporter = &reporter;
    UniqueFile file;
    TargetFolder target;
    if (!open_archive(archive, state, file) || !passes(archive, [&] { check_archive_digest(state); })) return 1;
    if (!options.to_stdout && !open_target_dir(options.target_dir, target, reporter)) return 1;
    if (!options.to_stdout && !options.target_dir.empty()) state.destination_dir = target.fd();
    state.archive.mark_banner();
    if (!options.to_stdout && !passes(archive, [&] { check_free_space(state); })) return 1;

    size_t damaged = 0;
    ProgressMeter progress(progress_wanted(options.verbosity), progress_total(state.archive, true));
    MemberProgress member_progress(progress);
    state.on_output = [&](size_t bytes) { member_progress.add(bytes); };
    const auto count_done = [&](const file_entry& member) { member_progress.member_done(member); };
    const auto go_on = [&](const Failure& failure, const file_entry& member) {
        ++damaged;
        std::fputs(failure_message(failure).c_str(), stderr);
        std::fprintf(stderr, "zavex: %s: damaged (member %zu of %s); going on with the next\n",
                     printable_name(
                         shown_name(state.archive.destination_name(member, read_stored_name(member, state.members))))
                         .c_str(),
                     size_t(&member - state.archive.files.data()) + 1, printable_name(archive).c_str());
    };
    try {
        run_member_loop(state, options.to_stdout ? stdout : nullptr, go_on, count_done);
    } catch (const Failure& failure) {
        progress.finish();
        return report(failure);
    }
    progress.finish();
    // Members that could not be written failed; skipped ones were passed
    // over by the options (-f with no file to freshen).
    if (options.verbosity >= 1)
        std::fprintf(stderr, "%s extracted, %u kept, %u skipped, %zu failed\n",
                     counted(state.written_members, "member").c_str(), state.kept_existing, state.passed_over,
                     damaged + state.unwritten_members);
    const bool masks_unmatched = report_unmatched_masks(state) != 0;
    // A folder made for the run appears only when all of it succeeded.
    if (damaged || state.unwritten_members || masks_unmatched) return 1;
    return options.to_stdout || options.target_dir.empty() || finish_target_dir(options.target_dir, target) ? 0 : 1;
}

}  // namespace zavex
