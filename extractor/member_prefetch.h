// Decoding members ahead on the processors the run may use. While the main
// thread writes member k, worker threads decode later members into memory,
// each with a decoder record and a stream of its own: each time a worker is
// free it takes a large member first, wherever it lies, so that the long
// ones end with the rest; else the next member of up to 2 MB that nobody has
// taken and its decoder record can afford (while there is room for it in
// the ring and it is within reach of the main thread), so that long and
// short members even out between them; near the end of a small enough
// archive it takes the costliest member left instead, so that all end
// together. When the main thread comes to a member that a
// worker is still decoding, it does not wait idle: it takes the next free
// member into memory itself, and writes them in order; near the end it
// decodes the costliest members left ahead too, before the one it is at.
// Members are decoded ahead only when the member's plan writes them without
// a question: to standard output, as a new file, or replacing a file under
// -o. A worker also writes a new file whose folder is there into an unnamed
// file in that folder (a large member straight from the decoder, also into
// the destination while its folder is still to be made); the main thread
// only names it (OutputFile::commit) in its turn, making the folder then if
// need be, so that the disk after a failure is as on one processor: an
// unnamed file that is never named leaves nothing. Only a member that decoded completely with the right size and CRC is
// handed over; anything else the main thread decodes itself when it comes
// to it, so what is written, printed and reported does not depend on how
// many workers there are.
// Work ahead reads from copies of the run's settings and directory, its own
// readers of the archive and its own descriptor of the destination, taken
// before the threads start: the main thread changes its own state meanwhile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "ahead_names.h"
#include "archive_input.h"
#include "claim_policy.h"
#include "extractor_state.h"
#include "member_plan.h"
#include "output_file.h"
#include "path_beneath.h"
#include "unique_file.h"

namespace zavex {

// How much is decoded ahead with `workers` threads: members past the main
// thread's, the ring's room for their bytes (8 MB, 2 MB more a worker, at
// most 24 MB), and the memory the workers' decoder records may come to: the program stays
// within 16 MB and 12 MB a processor, and under 100 MB.
struct AheadCapacity {
    size_t members = 64;
    size_t room = size_t(8) << 20;
    size_t decoder_memory = 0;
};
AheadCapacity capacity_for(unsigned workers);

// What a decoder record comes to once it has decoded a member of `size`
// bytes (its block arrays, some 6 bytes a byte of a block of up to 2 MB).
size_t decoding_memory(uint32_t size);

class Lock;

// A member a worker has written ahead: its bytes, mode and time (that of
// the metadata record; else the main thread sets it) in an
// unnamed file, and the worker's plan for it (without its folder: the C++
// runtime counts the references of a shared one without atomic operations
// in the archive program, so no shared pointer goes from one thread to
// another). The main thread names it in its turn (MemberPrefetch::name).
// A worker may also have given it its name already (`named`: the record
// of what was named ahead holds it); until the main thread passes it, it
// is undone when it goes away.
struct WrittenAhead {
    WrittenAhead(MemberPlan p, size_t i) : plan(std::move(p)), index(i) {}
    ~WrittenAhead() {
        if (kNamesAhead && named >= 0) names->drop(index, named);
    }
    WrittenAhead(const WrittenAhead&) = delete;
    WrittenAhead& operator=(const WrittenAhead&) = delete;
    MemberPlan plan;
    size_t index;
    OutputFile file;
    AheadNames* names = nullptr;
    int named = -1;
};

// The folder a thread named its last file in, held in the record of what
// was named ahead, for the next file of the same folder.
struct AheadFolder {
    std::string dir;
    int hold = -1;
    bool main_thread = false;
};

class MemberPrefetch final : public SpareProcessor {
public:
    // Copies what it needs of `state` now, and opens a stream on the archive
    // for each of `workers` threads and one for the main thread's work ahead.
    MemberPrefetch(const ExtractorState& state, unsigned workers);
    ~MemberPrefetch();
    MemberPrefetch(const MemberPrefetch&) = delete;
    MemberPrefetch& operator=(const MemberPrefetch&) = delete;

    // False when no thread could be started (or a stream or the destination
    // folder could not be had); the object then does nothing.
    bool start();

    // The main thread has come to member `index`: earlier members are no
    // longer wanted.
    void reached(size_t index);

    // The decoded bytes of member `index` (its stored size of them) when
    // they were decoded ahead, else null; they stay until done_with(index).
    // While a worker is still decoding the member, the calling (main) thread
    // decodes the next free member ahead with `decoder`; in the end game,
    // while nobody has taken the member, the costliest free one (perhaps
    // this one).
    const uint8_t* take(size_t index, DecoderState& decoder);
    void done_with(size_t index);

    // Member `index` written ahead into an unnamed file, when a worker did
    // so; null otherwise (the member is then planned and written as usual).
    // Waits for, and decodes ahead meanwhile, as take() does.
    std::unique_ptr<WrittenAhead> take_written(size_t index, DecoderState& decoder);

    // On the main thread, in the member's turn: gives the file written ahead its planned name, in its folder opened
    // beneath the destination now (and kept for the members after it in the
    // same folder), unless something has the name. False (errno tells why)
    // when it cannot: the file is then discarded.
    bool name(size_t index, WrittenAhead& ahead);

    // On the main thread, in the member's turn: the file a worker named
    // ahead stays, with its folders. False when it was undone meanwhile
    // (the member is then planned and written as usual).
    bool pass(size_t index, WrittenAhead& ahead);

    // On the main thread, before it writes member `index` itself at
    // `native`: what later members named or made in its way is undone, and
    // kept out of it until way_done(). Whether anything was (the member is
    // then planned again).
    bool clear_way(size_t index, const std::string& native);
    void way_done();

    // After a member of the main thread's ran out of room: the files written
    // ahead are closed unnamed (they leave nothing), those named ahead are
    // removed, and no more are written. Whether any was held.
    bool give_up_writing_ahead();

    // The processor of an idle worker (nothing it may take), lent to the
    // main thread's two-thread decoder: the worker waits until it is given
    // back, so that the run keeps to its budget.
    bool borrow() override;
    void give_back() override;

private:
    struct Shared;
    struct Worker;
    struct Claim {
        size_t index;
        uint8_t* room;
        bool may_write = false;  // a worker's, within the files it may hold open
        bool streamed = false;   // decoded straight into a file, no room taken
        size_t run_end = 0;      // a run of members up to this one, named ahead
    };
    Claim claim_next(Worker* worker);
    void own(size_t index);
    uint32_t largest_for(const Worker& worker) const;
    void room_given_back();
    bool end_game() const;
    bool may_write_ahead() const;
    void settle(size_t index, DecoderState& decoder, Lock& lock);
    bool wanted(size_t index, ArchiveInput& input, PlannedFolder* last_folder, MemberPlan* plan);
    bool decode(size_t index, DecoderState& decoder, ArchiveInput& input, uint8_t* room);
    int folder_to_name_in(const MemberPlan& plan, AheadFolder& held);
    std::unique_ptr<WrittenAhead> write_ahead(size_t index, MemberPlan& plan, const uint8_t* bytes,
                                              DecoderState& decoder, ArchiveInput& input, AheadFolder* held);
    void decode_ahead(Claim claim, DecoderState& decoder, ArchiveInput& input, PlannedFolder* last_folder,
                      AheadFolder* held);
    void name_run(const Claim& run, DecoderState& decoder, ArchiveInput& input, PlannedFolder* last_folder, AheadFolder* held,
                  std::vector<uint8_t>* bytes);
    void handed_over(size_t from, size_t to);
    void free_record(Worker& worker);
    void let_go_of_folders(Worker& worker, bool ending);
    void let_go_of(AheadFolder& held);
    void work(Worker& worker);

    // What work ahead decides on, fixed before the threads start.
    const ExtractSettings settings_;
    const Archive archive_;
    const AheadCapacity capacity_;
    size_t files_to_hold_ = 256;  // written ahead and not yet named, at most (a descriptor each)
    // The bytes of the members worth decoding ahead from each member to the
    // end (one more entry: 0).
    const std::vector<uint64_t> bytes_from_;
    // A large member costing more than this is left to the main thread
    // (an Nth of the whole): on two threads once the others are done, it
    // ends sooner than on one worker's.
    const uint64_t streamed_cost_at_most_;
    // Large members the workers decode at once: as many as their memory
    // holds (each record gives its arrays back after one, for the others).
    const size_t streams_at_most_;
    FolderFd own_destination_;  // a duplicate of the run's destination folder
    int destination_dir_;       // it, or AT_FDCWD
    UniqueFile helper_stream_;
    ArchiveInput helper_input_;
    // The main thread's: the folder the last file written ahead was named
    // in, by its relative path ("" for the destination itself).
    std::string naming_dir_;
    FolderFd naming_folder_;
    // The main thread's, for the members it decodes ahead while it waits.
    PlannedFolder helper_folder_;
    AheadFolder helper_held_;
    std::vector<uint8_t> helper_bytes_;
    // What was named ahead (none in the archive program), deleted last.
    AheadNames* names_ = nullptr;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::unique_ptr<Shared> shared_;
};

// Starts decoding ahead for the run when its thread budget gives a second
// processor and the run writes members: one worker fewer than the budget (the
// main thread is the other); null otherwise.
std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state);

}  // namespace zavex
