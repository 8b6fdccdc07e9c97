#include "driver.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "case_table.h"
#include "console_key.h"
#include "extract_member.h"
#include "extraction_run.h"
#include "getopt.h"
#include "help_text.h"
#include "interrupt_cleanup.h"
#include "listing.h"
#include "long_options.h"
#include "overwrite_policy.h"
#include "printable.h"
#include "program_reporter.h"
#include "member_progress.h"
#include "self_exe.h"
#include "stored_command.h"
#include "target_folder.h"
#include "thread_budget.h"
#include "wildcard.h"
#include "write_checks.h"

namespace zavex {
namespace {

const char options[] = "cfhjlnosuvx";

void apply_option(ExtractSettings& s, OverwriteOptions& o, uint32_t letter, char* pname, bool* Xclude_files) {
    switch (letter) {
        case 'c': s.ignore_case = false; break;
        case 'f': o.freshen_file = true; break;
        case 'h': usage(pname); break;
        case 'j': s.junk_paths = true; break;
        case 'l': s.list_only = true; break;
        case 'n': o.never_over_write_existing = true; break;
        case 'o': o.query_first = false; break;
        case 's': s.extract_to_stdout = true; break;
        case 'u': o.update_files = true; break;
        case 'v': s.verbose = true; break;
        case 'x': *Xclude_files = true; break;
        default: break;
    }
}

// Options and masks may be mixed; masks after -x are exclude masks.
void parse_command_line(ExtractSettings& s, int argc, char** argv) {
    bool Xclude_files = false;
    OverwriteOptions overwrite;
    OptionParser parser;
    while (parser.optind < uint32_t(argc)) {
        uint32_t letter;
        while ((letter = parser.getopt(argc, argv, options)) != 0)
            apply_option(s, overwrite, letter, argv[0], &Xclude_files);
        if (parser.optind < uint32_t(argc)) {
            const char* mask = argv[parser.optind];
            (Xclude_files ? s.exclude_masks : s.filename_masks).push_back(mask_for_stored_names(mask));
            if (!Xclude_files) s.typed_include_masks.push_back(mask);
            ++parser.optind;
        }
    }
    s.policy = overwrite_policy(overwrite);
}

// The stored command, with --arg's values appended, when this run is one
// that runs it once every member is written: an extraction to files without
// --noexec. Empty otherwise, or when the archive stores none.
std::vector<std::string> command_to_run(const ExtractorState& state, const LongOptions& long_options) {
    const ExtractSettings& s = state.settings;
    const std::vector<std::string>& stored = state.archive.extension.command;
    if (stored.empty() || long_options.noexec || s.list_only || s.extract_to_stdout) return {};
    std::vector<std::string> command = stored;
    for (const std::string& arg : long_options.command_args) command.push_back(arg);
    return command;
}

// Shows the banner member, the title and the count (not with --quiet) and
// asks to go on (not with --yes); a refusal ends the run. With -s all of it
// goes to standard error, so that standard output holds the members alone.
void confirm_extraction(ExtractorState& state, const LongOptions& long_options, const char* pname,
                        const std::vector<std::string>& command) {
    Archive& archive = state.archive;
    FILE* const out = state.settings.extract_to_stdout ? stderr : stdout;
    const auto flush = [out] {
        if (out == stdout) flush_standard_output();
        else std::fflush(out);
    };
    file_entry* banner = archive.mark_banner();
    if (!long_options.quiet) {
        if (banner) show_banner_member(state, *banner, out);
        std::fputs("Zavex Archive Extractor.\n", out);
        std::fprintf(out, "%u Files to De-archive\n'%s -h' for help\n",
                     banner ? archive.number_of_files - 1 : archive.number_of_files, printable_name(pname).c_str());
    }
    if (!command.empty() && !(long_options.quiet && long_options.yes))
        std::fprintf(out, "Then runs: %s\n", shown_command(command).c_str());
    if (long_options.yes) return flush();
    std::fputs("De-archive Files? (y/n) ", out);
    flush();
    const unsigned char choice = read_answer_key();
    std::fputs("\n", out);
    flush();
    if (lower_case(choice) != 'y') throw Failure{FailureKind::Refused};
}

// The progress line of zavex extract, on a terminal only: scripts and pipes
// see what they always saw. Not with -v (its own lines), nor with -s onto the
// terminal it would draw over.
bool progress_line_wanted(const ExtractSettings& s, const LongOptions& long_options) {
    if (long_options.quiet || s.list_only || s.verbose || !isatty(STDERR_FILENO)) return false;
    return !s.extract_to_stdout || !isatty(STDOUT_FILENO);
}

// --check: every selected member decoded and checked, nothing written; each
// damaged member is named and the run goes on. Ends as an extraction would
// have: with the first damaged member's code.
int check_archive(ExtractorState& state, const LongOptions& long_options) {
    int first_code = 0;
    // An extraction would end at a digest that does not match, before the
    // members: said first, with that code, and then the members checked.
    try {
        check_archive_digest(state);
    } catch (const Failure& failure) {
        std::fputs(failure_message(failure).c_str(), stderr);
        std::fflush(stderr);
        first_code = exit_code_of(failure);
    }
    uint32_t damaged = 0;
    const uint32_t checked = check_members(state, [&](const Failure& failure, const file_entry&) {
        if (!is_damaged_member(failure)) throw failure;
        std::fputs(failure_report(failure).c_str(), stderr);
        std::fflush(stderr);
        if (damaged++ == 0 && first_code == 0) first_code = exit_code_of(failure);
    });
    if (!long_options.quiet) {
        std::printf("%u %s checked, %u damaged\n", checked, checked == 1 ? "member" : "members", damaged);
        flush_standard_output();
    }
    const bool masks_unmatched = report_unmatched_masks(state) != 0;
    if (first_code) return first_code;
    return masks_unmatched ? kExitNoMemberMatches : 0;
}

// The folder named by --target; members are resolved beneath it as beneath
// the current folder. A missing one is filled under a temporary name and
// named at the end (TargetFolder). False after reporting why it cannot be
// made or opened: no member can be written then.
bool open_target(ExtractorState& state, TargetFolder& target, const std::string& path) {
    const bool opened = target.open(path);
    const int error = errno;
    for (const std::string& left : target.leftovers()) state.reporter->leftover_folder(left);
    if (!opened) {
        std::fprintf(stderr, "%s: cannot create the folder: %s\n", printable_name(path).c_str(),
                     std::strerror(error));
        std::fflush(stderr);
        return false;
    }
    state.destination_dir = target.fd();
    return true;
}

// What the interrupt handler says, kept where it can read them safely.
// The run's count of members written, which a file's naming and its count
// change together (InterruptHold).
std::atomic<const std::atomic<uint32_t>*> members_written{nullptr};
// The count as the run left it: the handler stays for what is written after
// the run (the failure's line, the output flushed at exit), when the run's
// state is gone.
std::atomic<uint32_t> members_written_at_end{0};
std::atomic<bool> progress_line_shown{false};
std::atomic<bool> target_staged{false};

// Points the handler at the run's `count` while it lives.
class CountSeenOnInterrupt {
public:
    explicit CountSeenOnInterrupt(const std::atomic<uint32_t>& count) : count_(count) { members_written = &count; }
    ~CountSeenOnInterrupt() {
        members_written_at_end = count_.load();
        members_written = &members_written_at_end;
    }
    CountSeenOnInterrupt(const CountSeenOnInterrupt&) = delete;
    CountSeenOnInterrupt& operator=(const CountSeenOnInterrupt&) = delete;

private:
    const std::atomic<uint32_t>& count_;
};

void append(char*& at, const char* end, const char* text) {
    while (*text && at < end) *at++ = *text++;
}

// On an interrupt in the member loop: the progress line cleared, then one
// line with the members written. Signal-safe: no allocation, no stdio.
void report_interrupt() {
    char line[160];
    char* at = line;
    const char* const end = line + sizeof line;
    if (progress_line_shown.load()) append(at, end, "\r\033[K");
    append(at, end, "Interrupted: ");
    char digits[16];
    char* d = digits + sizeof digits;
    *--d = '\0';
    const std::atomic<uint32_t>* counter = members_written.load();
    const uint32_t written = counter ? counter->load() : 0;
    uint32_t n = written;
    do *--d = char('0' + n % 10);
    while ((n /= 10) != 0);
    append(at, end, d);
    append(at, end, written == 1 ? " member written" : " members written");
    if (target_staged.load()) append(at, end, " into the unfinished folder, which was removed");
    append(at, end, "\n");
    if (write(STDERR_FILENO, line, size_t(at - line)) < 0) return;
}

// Runs `command` (command_to_run's) once every member was written to files
// in `destination` (a folder descriptor). A member kept or passed over by
// the overwrite options was not written, so the command is not run then.
// Returns the run's exit code: the command's.
int after_extraction(const ExtractorState& state, const std::vector<std::string>& command, int destination) {
    if (command.empty()) return 0;
    if (state.kept_existing || state.passed_over) {
        std::fprintf(stderr, "Not run: %s (not every member was written)\n", shown_command(command).c_str());
        std::fflush(stderr);
        return 0;
    }
    int start_error = 0;
    const int status = run_stored_command(command, destination, &start_error);
    if (start_error) {
        std::fprintf(stderr, "Cannot run %s: %s\n", shown_word(command[0]).c_str(), std::strerror(start_error));
        std::fflush(stderr);
    }
    return status;
}

}  // namespace

int run_extractor(int argc, char** argv) {
    install_interrupt_cleanup();
    const LongOptions long_options = take_long_options(&argc, argv);
    // The archive is the program's own file; what cannot be opened fails the
    // central directory check. Closed on exec: the command run after
    // extraction does not get it.
    const std::string own = own_executable_path(argv[0]);
    ExtractorState state;
    ExtractSettings& s = state.settings;
    ProgramReporter reporter;
    state.reporter = &reporter;
    set_thread_budget(state, thread_budget_for_this_run());
    parse_command_line(s, argc, argv);
    if (long_options.quiet) s.verbose = false;
    state.input = own.empty() ? nullptr : std::fopen(own.c_str(), "rbe");
    state.open_second_input = [&own] { return std::fopen(own.c_str(), "rbe"); };
    load_archive(state);
    require_command_for_args(long_options, !state.archive.extension.command.empty(), argv[0]);
    if (long_options.check) return check_archive(state, long_options);
    if (!s.list_only) check_archive_digest(state);
    const std::vector<std::string> command = command_to_run(state, long_options);

    if (s.list_only) {
        print_listing_header(stdout);
        flush_standard_output();
    } else {
        confirm_extraction(state, long_options, argv[0], command);
    }
    const bool to_files = !s.list_only && !s.extract_to_stdout;
    TargetFolder target;
    if (to_files && !long_options.target.empty() && !open_target(state, target, long_options.target))
        return kExitMemberNotWritten;
    if (to_files) check_free_space(state);
    const bool progress_wanted = progress_line_wanted(s, long_options);
    ProgressMeter progress(progress_wanted, progress_total(state.archive, true));
    MemberProgress member_progress(progress);
    state.on_output = [&](size_t bytes) { member_progress.add(bytes); };
    progress_line_shown = progress_wanted;
    target_staged = target.staged();
    const CountSeenOnInterrupt count_seen(state.written_members);
    if (!s.list_only) report_on_interrupt(report_interrupt);
    const ListingTotals totals = run_member_loop(state, s.extract_to_stdout ? stdout : nullptr, {},
                                                 [&](const file_entry& member) {
                                                     member_progress.member_done(member);
                                                 });
    progress.finish();
    // The rest of an answer typed while the members were written is not
    // left for the shell.
    discard_typed_ahead();
    if (s.list_only) {
        // The archive program's sums wrap modulo 2^32, as they always have.
        print_listing_totals(stdout, uint32_t(totals.total_us), uint32_t(totals.total_cs), totals.fcnt);
        flush_standard_output();
    }
    const bool masks_unmatched = report_unmatched_masks(state) != 0;
    // A staged target is removed with `target` unless the run succeeded.
    if (state.unwritten_members) return kExitMemberNotWritten;
    if (masks_unmatched) return kExitNoMemberMatches;
    if (!to_files) return 0;
    if (!target.finish()) {
        std::fprintf(stderr, "%s: cannot be given its name: %s\n", printable_name(long_options.target).c_str(),
                     std::strerror(errno));
        std::fflush(stderr);
        return kExitWriteFailed;
    }
    report_on_interrupt(nullptr);
    return after_extraction(state, command, state.destination_dir);
}

}  // namespace zavex
