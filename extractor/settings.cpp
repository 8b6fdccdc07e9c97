/*
 * Holds the extractor's option values as globals that one run shares. The initial values and those
 * reset_settings() assigns are the same, so a new setting needs its default in both places to
 * survive a reset.
 */
#include "settings.h"

namespace zavex {

uint32_t ignore_case = 1;
uint32_t freshen_file = 0;
uint32_t junk_paths = 0;
uint32_t list_only = 0;
uint32_t never_over_write_existing = 0;
uint32_t query_first = 1;
uint32_t extract_to_stdout = 0;
uint32_t update_files = 0;
uint32_t verbose = 0;
uint32_t keep_existing_and_report = 0;
uint32_t stop_at_stored_size = 0;
uint32_t max_tabs = 0;
uint32_t unwritten_members = 0;

void reset_settings() {
    ignore_case = 1;
    query_first = 1;
    freshen_file = junk_paths = list_only = never_over_write_existing = 0;
    extract_to_stdout = update_files = verbose = keep_existing_and_report = max_tabs = 0;
    stop_at_stored_size = unwritten_members = 0;
}

}  // namespace zavex
