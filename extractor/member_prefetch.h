// Decoding members ahead on a spare processor. While the main thread writes
// member k, a second thread decodes the next members into memory, strictly
// in archive order and at most a few ahead. Only members that will be
// written without a question (new files, -o, -n, standard output) and that
// fit one block are taken, and only a member that decoded completely with the
// right CRC is handed over: anything else the main thread decodes itself, so
// what is written, printed and reported does not depend on this.
#pragma once
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "extractor_state.h"

namespace zavex {

class MemberPrefetch {
public:
    // `input`: a second stream on the archive, owned from now on.
    MemberPrefetch(const ExtractorState& state, FILE* input);
    ~MemberPrefetch();
    MemberPrefetch(const MemberPrefetch&) = delete;
    MemberPrefetch& operator=(const MemberPrefetch&) = delete;

    // False when no thread could be started; the object then does nothing.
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

    const ExtractorState& state_;
    FILE* input_;
    DecoderState decoder_;
    std::unique_ptr<Shared> shared_;
};

// Starts a prefetcher for the run when a second processor is usable and the
// run writes members; null otherwise.
std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state);

}  // namespace zavex
