// What a run checks before it writes anything, so that a damaged archive or
// a destination without room for it leaves the disk as it was.
#pragma once
#include <cstdint>
#include <vector>

#include "extractor_state.h"

namespace zavex {

// When the archive stores a digest: every byte from member 0 to the end of
// the file is read and its CRC compared; a mismatch (or a count that is not
// the file's) throws Failure DigestMismatch. Archives without one pass.
void check_archive_digest(const ExtractorState& state);

// What the files of a run take on a file system of `block`-byte blocks
// (each file a whole number of blocks), against what is free there.
struct SpaceCheck {
    uint64_t needed = 0;
    uint64_t available = 0;
    bool enough() const { return needed <= available; }
};
SpaceCheck space_for(const std::vector<uint64_t>& file_sizes, uint64_t block, uint64_t available);

// The members the run writes to files (the ones the masks select; with -n,
// -f or -u, the new files and the ones replaced or asked about as planned
// now: a replacement is written beside the file it replaces) against the
// free space of the destination's file system; too little throws Failure
// NoSpace with both figures. A file system that cannot say passes.
void check_free_space(const ExtractorState& state);

}  // namespace zavex
