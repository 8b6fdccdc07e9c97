// The extraction library's one public header: what the archive program's
// driver, zavex and the tools outside this folder use of it. The build
// offers this header alone to other folders (extractor/CMakeLists.txt);
// the modules behind the member loop (the work ahead, the output files,
// the folders beneath the destination, the links and folders made last)
// stay inside.
#pragma once

// Each header here is included because zavex (archiver/) uses it; the types
// they are made of (the archive's directories, the extension area, a
// member's plan, the overwrite policy) come with them. What only the
// library's own tests reach goes through zavex_extract_internals.
#include "decode_cost.h"       // test: members ordered by their cost to decode
#include "extraction_run.h"    // the run: load_archive, run_member_loop, the unmatched masks
#include "extractor_state.h"   // the run's settings and state
#include "failure.h"           // what ends a run, and its wordings
#include "listing.h"           // the listing's lines
#include "member_decode.h"     // test: one member decoded and checked
#include "member_progress.h"   // bytes counted on the progress line
#include "member_report.h"     // the reporter each program supplies
#include "member_wording.h"    // the texts of refusals and notices
#include "safe_names.h"        // create: the root taken off the names it stores
#include "stored_command.h"    // list -v: the command stored in the archive
#include "target_folder.h"     // extract -d: the folder a run extracts into
#include "wildcard.h"          // masks
#include "write_checks.h"      // the free space and the digest checked before the first write

namespace zavex {

// Flushes standard output; a failure (now or of an earlier buffered write)
// is thrown as Failure WriteFailed.
void flush_standard_output();

// Decodes a link member's target into memory (checked like any member).
std::string read_link_target(ExtractorState& state, const file_entry& member, const std::string& ffname);

}  // namespace zavex
