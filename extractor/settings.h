// The extractor's option settings, set once from the command line.
#pragma once
#include <cstdint>

namespace zavex {

extern uint32_t ignore_case;                // -c clears it
extern uint32_t freshen_file;               // -f
extern uint32_t junk_paths;                 // -j
extern uint32_t list_only;                  // -l
extern uint32_t never_over_write_existing;  // -n
extern uint32_t query_first;                // -o clears it
extern uint32_t extract_to_stdout;          // -s
extern uint32_t update_files;               // -u
extern uint32_t verbose;                    // -v

// Without a question to ask (the archiver's extract), an existing file that
// the policy would ask about is kept and reported instead.
extern uint32_t keep_existing_and_report;

// A member whose output passes its stored uncompressed size is stopped there
// and reported as damaged (exit code 125), so that a hostile member cannot
// fill the disk. The archiver's extract sets it; the extractor program
// decodes a member to its end, as its CRC check alone decides.
extern uint32_t stop_at_stored_size;

// Selected members that could not be written (folder or file not created,
// unsafe name); a run with any ends with a failure code.
extern uint32_t unwritten_members;

// Width of the progress column in tab stops, and the printed length of
// "Extracting %s: " without the name.
extern uint32_t max_tabs;
constexpr uint32_t darch_len = 13;

void reset_settings();

}  // namespace zavex
