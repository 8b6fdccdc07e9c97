#include "driver.h"

#include <cstdio>
#include <string>
#include <vector>

#include "archive_dir.h"
#include "case_table.h"
#include "checked_output.h"
#include "console_key.h"
#include "extract_member.h"
#include "getopt.h"
#include "help_text.h"
#include "interrupt_cleanup.h"
#include "listing.h"
#include "program_exit.h"
#include "self_exe.h"
#include "settings.h"
#include "wildcard.h"

namespace zavex {

const char banner0[] = "Zavex Archive Extractor.\n";
const char banner1[] = "%u Files to De-archive\n'%s -h' for help\n";
const char banner2[] = "De-archive Files? (y/n) ";

namespace {

const char options[] = "cfhjlnosuvx";

std::vector<std::string> filename_masks;
std::vector<std::string> exclude_masks;

void apply_option(uint32_t letter, char* pname, uint32_t* Xclude_files) {
    switch (letter) {
        case 'c': ignore_case = 0; break;
        case 'f': freshen_file = 1; break;
        case 'h': usage(pname); break;
        case 'j': junk_paths = 1; break;
        case 'l': list_only = 1; break;
        case 'n': never_over_write_existing = 1; break;
        case 'o': query_first = 0; break;
        case 's': extract_to_stdout = 1; break;
        case 'u': update_files = 1; break;
        case 'v': verbose = 1; break;
        case 'x': *Xclude_files = 1; break;
        default: break;
    }
}

// Options and masks may be mixed; masks after -x are exclude masks.
void parse_command_line(int argc, char** argv) {
    uint32_t Xclude_files = 0;
    while (optind < uint32_t(argc)) {
        uint32_t letter;
        while ((letter = getopt(argc, argv, options)) != 0) apply_option(letter, argv[0], &Xclude_files);
        if (optind < uint32_t(argc)) {
            (Xclude_files ? exclude_masks : filename_masks).push_back(mask_for_stored_names(argv[optind]));
            ++optind;
        }
    }
}

// The widest "Extracting %s: " prefix in whole tab stops.
void compute_max_tabs() {
    for (const file_entry& member : files) {
        const std::string* dir = junk_paths ? nullptr : member_path(member);
        const uint32_t L = dir ? uint32_t(dir->size()) : 0;
        const uint32_t maxt = (L + darch_len + member.filename_length) / 8;
        if (maxt > max_tabs) max_tabs = maxt;
    }
}

// Shows the banner member and asks to go on; a refusal ends the run.
void confirm_extraction(FILE* input, const char* pname) {
    const bool has_banner = banner_file != 0 && banner_file <= number_of_files;
    if (has_banner) {
        file_entry& banner = files[banner_file - 1];
        banner.banner_file = 1;
        decompress_file(0, nullptr, 0, nullptr, 0, 0, &banner, input, stdout);
    }
    std::printf("%s", banner0);
    std::printf(banner1, has_banner ? number_of_files - 1 : number_of_files, pname);
    std::printf("%s", banner2);
    flush_standard_output();
    unsigned char choice = static_cast<unsigned char>(read_console_key());
    if (choice == 0) choice = static_cast<unsigned char>(read_console_key());
    std::printf("\n");
    flush_standard_output();
    if (lower_case(choice) != 'y') throw ProgramExit{130};
}

}  // namespace

int run_extractor(int argc, char** argv) {
    install_interrupt_cleanup();
    parse_command_line(argc, argv);
    FILE* input = open_own_executable();
    read_archive_directory(input, !junk_paths);
    compute_max_tabs();

    if (list_only) {
        std::printf(header1);
        flush_standard_output();
    } else {
        confirm_extraction(input, argv[0]);
    }

    uint32_t fcnt = 0, total_us = 0, total_cs = 0;
    FILE* output = extract_to_stdout ? stdout : nullptr;
    for (file_entry& member : files) {
        if (member.banner_file) continue;
        if (decompress_file(list_only, filename_masks.data(), uint32_t(filename_masks.size()), exclude_masks.data(),
                            uint32_t(exclude_masks.size()), verbose, &member, input, output)) {
            ++fcnt;
            total_us += member.uncompressed_file_size;
            total_cs += member.compressed_file_size;
        }
    }
    if (list_only)
        std::printf(header3, (unsigned long)total_us, (unsigned long)total_cs, unsigned(percent(total_us, total_cs)),
                    fcnt);
    flush_standard_output();
    return unwritten_members ? kExitMemberNotWritten : 0;
}

}  // namespace zavex
