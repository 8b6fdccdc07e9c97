#include "driver.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "case_table.h"
#include "console_key.h"
#include "extract_member.h"
#include "extraction_run.h"
#include "getopt.h"
#include "help_text.h"
#include "interrupt_cleanup.h"
#include "listing.h"
#include "printable.h"
#include "progress_meter.h"
#include "self_exe.h"
#include "wildcard.h"

namespace zavex {
namespace {

const char options[] = "cfhjlnosuvx";

void apply_option(ExtractSettings& s, uint32_t letter, char* pname, bool* Xclude_files) {
    switch (letter) {
        case 'c': s.ignore_case = false; break;
        case 'f': s.freshen_file = true; break;
        case 'h': usage(pname); break;
        case 'j': s.junk_paths = true; break;
        case 'l': s.list_only = true; break;
        case 'n': s.never_over_write_existing = true; break;
        case 'o': s.query_first = false; break;
        case 's': s.extract_to_stdout = true; break;
        case 'u': s.update_files = true; break;
        case 'v': s.verbose = true; break;
        case 'x': *Xclude_files = true; break;
        default: break;
    }
}

// Options and masks may be mixed; masks after -x are exclude masks.
void parse_command_line(ExtractSettings& s, int argc, char** argv) {
    bool Xclude_files = false;
    OptionParser parser;
    while (parser.optind < uint32_t(argc)) {
        uint32_t letter;
        while ((letter = parser.getopt(argc, argv, options)) != 0) apply_option(s, letter, argv[0], &Xclude_files);
        if (parser.optind < uint32_t(argc)) {
            const char* mask = argv[parser.optind];
            (Xclude_files ? s.exclude_masks : s.filename_masks).push_back(mask_for_stored_names(mask));
            if (!Xclude_files) s.typed_include_masks.push_back(mask);
            ++parser.optind;
        }
    }
}

// Shows the banner member and asks to go on; a refusal ends the run.
void confirm_extraction(ExtractorState& state, const char* pname) {
    Archive& archive = state.archive;
    file_entry* banner = archive.mark_banner();
    if (banner) show_banner_member(state, *banner);
    std::fputs("Zavex Archive Extractor.\n", stdout);
    std::printf("%u Files to De-archive\n'%s -h' for help\n",
                banner ? archive.number_of_files - 1 : archive.number_of_files, printable_name(pname).c_str());
    std::fputs("De-archive Files? (y/n) ", stdout);
    flush_standard_output();
    const unsigned char choice = read_answer_key();
    std::fputs("\n", stdout);
    flush_standard_output();
    if (lower_case(choice) != 'y') throw Failure{FailureKind::Refused};
}

// The progress line of zavex extract, on a terminal only: scripts and pipes
// see what they always saw. Not with -v (its own lines), nor with -s onto the
// terminal it would draw over.
bool progress_line_wanted(const ExtractSettings& s) {
    if (s.list_only || s.verbose || !isatty(STDERR_FILENO)) return false;
    return !s.extract_to_stdout || !isatty(STDOUT_FILENO);
}

}  // namespace

int run_extractor(int argc, char** argv) {
    install_interrupt_cleanup();
    ExtractorState state;
    state.decode = member_decoder_for_this_machine();
    parse_command_line(state.settings, argc, argv);
    // The archive is the program's own file; what cannot be opened fails the
    // central directory check.
    const std::string own = own_executable_path(argv[0]);
    state.input = own.empty() ? nullptr : std::fopen(own.c_str(), "rb");
    state.open_second_input = [own] { return std::fopen(own.c_str(), "rb"); };
    load_archive(state);

    if (state.settings.list_only) {
        print_listing_header();
        flush_standard_output();
    } else {
        confirm_extraction(state, argv[0]);
    }
    ProgressMeter progress(progress_line_wanted(state.settings), progress_total(state.archive, true));
    MemberProgress member_progress(progress);
    state.on_output = [&](size_t bytes) { member_progress.add(bytes); };
    const ListingTotals totals =
        run_member_loop(state, state.settings.extract_to_stdout ? stdout : nullptr, {},
                        [&](const file_entry& member) { member_progress.member_done(member); });
    progress.finish();
    if (state.settings.list_only) {
        // The archive program's sums wrap modulo 2^32, as they always have.
        print_listing_totals(uint32_t(totals.total_us), uint32_t(totals.total_cs), totals.fcnt);
        flush_standard_output();
    }
    const bool masks_unmatched = report_unmatched_masks(state) != 0;
    if (state.unwritten_members) return kExitMemberNotWritten;
    return masks_unmatched ? kExitNoMemberMatches : 0;
}

}  // namespace zavex
