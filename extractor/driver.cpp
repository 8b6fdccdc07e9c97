#include "driver.h"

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
            (Xclude_files ? s.exclude_masks : s.filename_masks).push_back(mask_for_stored_names(argv[parser.optind]));
            ++parser.optind;
        }
    }
}

// Shows the banner member and asks to go on; a refusal ends the run.
void confirm_extraction(ExtractorState& state, const char* pname) {
    Archive& archive = state.archive;
    const file_entry* banner = archive.banner();
    if (banner) {
        file_entry& member = archive.files[archive.banner_file - 1];
        member.banner_file = 1;
        show_banner_member(state, member);
    }
    std::fputs("Zavex Archive Extractor.\n", stdout);
    std::printf("%u Files to De-archive\n'%s -h' for help\n",
                banner ? archive.number_of_files - 1 : archive.number_of_files, pname);
    std::fputs("De-archive Files? (y/n) ", stdout);
    flush_standard_output();
    const unsigned char choice = read_answer_key();
    std::fputs("\n", stdout);
    flush_standard_output();
    if (lower_case(choice) != 'y') throw Failure{FailureKind::Refused};
}

}  // namespace

int run_extractor(int argc, char** argv) {
    install_interrupt_cleanup();
    ExtractorState state;
    state.decode = member_decoder_for_this_machine();
    parse_command_line(state.settings, argc, argv);
    state.input = open_own_executable();
    state.open_second_input = open_own_executable;
    load_archive(state);

    if (state.settings.list_only) {
        print_listing_header();
        flush_standard_output();
    } else {
        confirm_extraction(state, argv[0]);
    }
    const ListingTotals totals = run_member_loop(state, state.settings.extract_to_stdout ? stdout : nullptr);
    if (state.settings.list_only) {
        print_listing_totals(totals.total_us, totals.total_cs, totals.fcnt);
        flush_standard_output();
    }
    return state.unwritten_members ? kExitMemberNotWritten : 0;
}

}  // namespace zavex
