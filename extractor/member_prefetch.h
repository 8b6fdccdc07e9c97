// Decoding members ahead on a spare processor. While the main thread writes
// member k, a second thread decodes later members into memory, strictly in
// archive order and at most a few ahead. It takes every other member of
// 4 KB to 2 MB (the main thread decodes the ones in between itself, so that
// both processors decode at once), and of those only the ones that the
// member's plan writes without a question: to standard output, as a new
// file, or replacing a file under -o. Only a member that decoded completely
// with the right size and CRC is handed over; anything else the main thread
// decodes itself, so what is written, printed and reported does not depend
// on this. The thread works from a copy of the run's settings and directory
// and its own descriptor of the destination, taken before it starts: the
// main thread changes its own state meanwhile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "extractor_state.h"
#include "path_beneath.h"

namespace zavex {

class MemberPrefetch {
public:
    // Copies what it needs of `state` now. `input`: a second stream on the
    // archive, owned from now on.
    MemberPrefetch(const ExtractorState& state, FILE* input);
    ~MemberPrefetch();
    MemberPrefetch(const MemberPrefetch&) = delete;
    MemberPrefetch& operator=(const MemberPrefetch&) = delete;

    // False when no thread could be started (or the destination folder could
    // not be held); the object then does nothing.
    bool start();

    // The main thread has come to member `index`: earlier members are no
    // longer wanted.
    void reached(size_t index);

    // The decoded bytes of member `index` when they were prefetched (waiting
    // for it when it is being decoded right now).
    bool take(size_t index, std::string* bytes);

    // The thread's body.
    void operator()();

private:
    struct Shared;
    bool wanted(size_t index);
    bool decode(size_t index, std::string* bytes);

    // What the thread decides on, fixed before it starts.
    const ExtractSettings settings_;
    const Archive archive_;
    FolderFd own_destination_;  // a duplicate of the run's destination folder
    int destination_dir_;       // it, or AT_FDCWD
    FILE* input_;
    DecoderState decoder_;
    std::unique_ptr<Shared> shared_;
};

// Starts a prefetcher for the run when a second processor is usable and the
// run writes members; null otherwise.
std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state);

}  // namespace zavex
