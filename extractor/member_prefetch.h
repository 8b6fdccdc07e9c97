// Decoding members ahead on a spare processor. While the main thread writes
// member k, a second thread decodes later members into memory, in archive
// order and at most a few ahead: each time it is free it takes the next
// member of 4 KB to 2 MB that nobody has taken (while there is room for it
// in a ring of 8 MB), so that long and short members even out between the
// two; near the end of a small enough archive it takes the costliest member
// left instead, so that both end together. When the main thread comes to a
// member that the other thread is still decoding, it does not wait idle: it
// takes the next free member into memory itself, and writes the two in
// order; near the end it decodes the costliest members left ahead too,
// before the one it is at.
// Members are decoded ahead only when the member's plan writes them without
// a question: to standard output, as a new file, or replacing a file under
// -o. Only a member that decoded completely with the right size and CRC is
// handed over; anything else the main thread decodes itself when it comes
// to it, so what is written, printed and reported does not depend on this.
// Work ahead reads from copies of the run's settings and directory, its own
// streams on the archive and its own descriptor of the destination, taken
// before the thread starts: the main thread changes its own state meanwhile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "extractor_state.h"
#include "path_beneath.h"

namespace zavex {

class MemberPrefetch {
public:
    // Copies what it needs of `state` now. `input` (for the thread) and
    // `helper_input` (for the main thread's work ahead): streams on the
    // archive, owned from now on.
    MemberPrefetch(const ExtractorState& state, FILE* input, FILE* helper_input);
    ~MemberPrefetch();
    MemberPrefetch(const MemberPrefetch&) = delete;
    MemberPrefetch& operator=(const MemberPrefetch&) = delete;

    // False when no thread could be started (or the destination folder could
    // not be held); the object then does nothing.
    bool start();

    // The main thread has come to member `index`: earlier members are no
    // longer wanted.
    void reached(size_t index);

    // The decoded bytes of member `index` (its stored size of them) when
    // they were decoded ahead, else null; they stay until done_with(index).
    // While the other thread is still decoding the member, the calling
    // (main) thread decodes the next free member ahead with `decoder`; in
    // the end game, while nobody has taken the member, the costliest free
    // one (perhaps this one).
    const uint8_t* take(size_t index, DecoderState& decoder);
    void done_with(size_t index);

    // The thread's body.
    void operator()();

private:
    struct Shared;
    struct Claim {
        size_t index;
        uint8_t* room;
    };
    Claim claim_next();
    bool end_game() const;
    bool wanted(size_t index, FILE* input);
    bool decode(size_t index, DecoderState& decoder, FILE* input, uint8_t* room);
    void decode_ahead(Claim claim, DecoderState& decoder, FILE* input);

    // What work ahead decides on, fixed before the thread starts.
    const ExtractSettings settings_;
    const Archive archive_;
    // The bytes of the members worth decoding ahead from each member to the
    // end (one more entry: 0).
    const std::vector<uint64_t> bytes_from_;
    FolderFd own_destination_;  // a duplicate of the run's destination folder
    int destination_dir_;       // it, or AT_FDCWD
    FILE* input_;
    FILE* helper_input_;
    DecoderState decoder_;
    std::unique_ptr<Shared> shared_;
};

// Starts a prefetcher for the run when a second processor is usable and the
// run writes members; null otherwise.
std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state);

}  // namespace zavex
