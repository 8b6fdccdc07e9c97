// Everything one run of extraction over one archive works with: the option
// settings and masks, the archive's directory, where files go, and what the
// run has met so far. The archive program keeps one; zavex makes one per
// archive.
#pragma once
#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive_dir.h"
#include "archive_input.h"
#include "decoder.h"
#include "overwrite_policy.h"
#include "path_beneath.h"

namespace zavex {

struct ExtractSettings {
    bool ignore_case = true;                 // -c clears it
    bool junk_paths = false;                 // -j
    bool list_only = false;                  // -l
    bool extract_to_stdout = false;          // -s
    bool verbose = false;                    // -v
    // -n, -f, -u, -o and whether a question can be asked, made into one
    // policy where the options are read.
    OverwritePolicy policy;
    std::vector<std::string> filename_masks;  // include masks, as typed order
    std::vector<std::string> exclude_masks;
    // The include masks as the user typed them, for messages (same order).
    std::vector<std::string> typed_include_masks;
};

// A link member waiting to be made once every other member of the run is
// out. Its name is read again from the archive then, and so is its target
// unless it is among the first kKeptLinkTargetBytes of targets, which are
// kept: a run of many long links holds a bounded part of their targets.
struct DeferredLink {
    size_t member = 0;   // index in the archive's records
    std::string target;  // "" when it is to be read again
};
constexpr size_t kKeptLinkTargetBytes = 4 << 20;

// Printed length of "Extracting %s: " without the name.
constexpr uint32_t darch_len = 13;

class ExtractionReporter;
class MemberPrefetch;

struct ExtractorState {
    ExtractSettings settings;
    // Hears what becomes of each member, in the program's words (null:
    // nothing is said, and no question is asked).
    ExtractionReporter* reporter = nullptr;
    FILE* input = nullptr;  // the archive, open for binary reading
    // Its members, read through its descriptor (from load_archive on; the
    // main thread's, its buffer changing as it reads).
    mutable ArchiveInput members;
    Archive archive;
    int destination_dir = AT_FDCWD;  // folder that names are relative to
    // By path index: the run wrote something in that stored folder (or made
    // it), so it gets its stored mode and time at the end (sized only when
    // the archive has the metadata record).
    std::vector<unsigned char> paths_written;

    // Width of the progress column in tab stops.
    uint32_t max_tabs = 0;
    // What became of the selected members so far. Members that could not be
    // written (folder or file not created, unsafe name) make the run end
    // with a failure code; the others were passed over by the user's choice.
    // (Read by the archive program's interrupt handler as well.)
    std::atomic<uint32_t> written_members{0};
    uint32_t kept_existing = 0;     // an existing file stayed as it was
    uint32_t passed_over = 0;       // -f and no file to freshen
    uint32_t unwritten_members = 0;
    // Which include masks matched some member's destination name so far.
    std::vector<uint8_t> include_mask_matched;  // by mask: 1 once one matched
    DecoderState decoder;
    // The run's thread budget: how many threads may be busy at once.
    unsigned threads = 1;
    // How members are decoded: on this thread, or with their blocks
    // unsorted and written on a second one (same bytes, same failures)
    // when the budget gives that thread a processor.
    MemberDecoder decode = decodeMember;
    // Hears of the decoded output as it is written (zavex's progress line).
    std::function<void(size_t bytes)> on_output;
    // Opens another stream on the archive, for decoding members ahead on a
    // spare processor; while the member loop runs, `prefetch` does that.
    std::function<FILE*()> open_second_input;
    MemberPrefetch* prefetch = nullptr;
    // The folder the last member went into (the main thread's plans).
    PlannedFolder last_folder;
    // Links are made after every other member, so that nothing of the run
    // is ever written through a link the run made.
    std::vector<DeferredLink> deferred_links;
    size_t kept_link_target_bytes = 0;  // of the targets kept in deferred_links
};

// Sets the run's thread budget, and the member decoder it allows.
void set_thread_budget(ExtractorState& state, unsigned threads);

// Reads the archive's directory into `state` (paths unless -j) and works
// out the progress column; failures are thrown.
void load_archive(ExtractorState& state);

}  // namespace zavex
