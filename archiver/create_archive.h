// zavex create: packs files and folders into a self-extracting archive.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_limits.h"
#include "encoder_settings.h"
#include "input_tree.h"

namespace zavex {

class ArchiveSigner;

struct CreateOptions {
    std::string output;
    std::vector<std::string> inputs;
    std::string files_from;   // a list of more inputs, "-" = standard input; "" = none
    bool null_separated = false;  // the list's names end with NUL, not newline
    CollectOptions collect;
    std::string banner_file;  // shown before the prompt; "" = none
    std::string stub_file;    // another extractor program; "" = the embedded one
    EncoderSettings encoder;  // block size, run threshold, threads
    bool force = false;       // replace an existing output
    int verbosity = 1;        // 0 quiet, 1 normal, 2 a line per file
    // SOURCE_DATE_EPOCH: no stored time is later, and times are stored as
    // UTC, so that a tree gives the same bytes in every zone and on any day.
    std::optional<int64_t> latest_time;
    // --run: the command the archive program runs after extracting, as its
    // words (the program first); empty: none.
    std::vector<std::string> run_command;
    // Signs the archive: its block goes in front of the first member.
    ArchiveSigner* signer = nullptr;
    // --minisig: OUTPUT.minisig beside it, a signature of the whole file.
    bool minisig = false;
    // The largest archive the format can address; tests lower it to meet
    // the limit without writing 2 GiB.
    uint64_t largest_archive = format::kMaxArchiveSize;
};

// Returns the process exit code; messages go to standard error.
int create_archive(const CreateOptions& options);

}  // namespace zavex
