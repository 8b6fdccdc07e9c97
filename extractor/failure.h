// The one way extraction reports a failure that ends the work on an archive
// (or, in zavex, on a member): a Failure is thrown, and the program's edge
// prints its message and picks the exit code, both from the one table of
// failure wordings (failure.cpp), which also holds zavex's reasons.
#pragma once
#include <cstdint>
#include <string>

#include "decoder.h"

namespace zavex {

enum class FailureKind {
    CentralDirectory,  // damaged central directory, or no archive at all
    PathDirectory1,    // the four checks of the path directory, in order
    PathDirectory2,
    PathDirectory3,
    PathDirectory4,
    FileDirectory,     // a damaged file directory record (`record` numbers it)
    Crc,               // a decoded member's CRC differs
    HeaderRejected,    // the member stream's header is not one of ours: no CRC came
    LargerThanStored,  // a member decodes to more than its stored size
    SmallerThanStored, // a member decodes to less than its stored size
    StreamEnds,        // the member stream ends while bits are still needed
    BlockOverrun,      // a decoded block grows beyond its block size
    UnblockError,      // a block does not unblock (origin, end marker)
    DecoderMemory,     // the decoder's block arrays cannot be allocated
    WriteFailed,       // a file or standard output refused bytes
    ExtensionArea,     // the extension area in front of the members is damaged
    DigestMismatch,    // the archive's bytes differ from its stored digest
    NoSpace,           // the destination has less room than the run writes
    Refused,           // the user did not confirm; no message
};

struct Failure {
    explicit Failure(FailureKind k) : kind(k) {}
    FailureKind kind;
    uint32_t record = 0;
    DecodeError decode{};     // the decoder's report, for its failures' messages
    std::string destination;  // WriteFailed: the member's name or "standard output"
    std::string member;       // a damaged member: its destination name, once known
    int error = 0;            // errno of the failed write, or of the read that ended a stream
    uint64_t needed = 0;      // NoSpace: the bytes the run writes
    uint64_t available = 0;   // NoSpace: the bytes free at the destination
};

// The Failure that a decoder's error stands for.
Failure failure_from(const DecodeError& error);

// Throws Failure WriteFailed; `destination` may be left "" for a caller
// that knows it to fill in.
[[noreturn]] void throw_write_failure(const std::string& destination, int error);

// The text printed on standard error for the failure ("" for Refused).
std::string failure_message(const Failure& failure);

// What zavex says of the failure.
std::string zavex_reason(const Failure& failure);

// Whether the failure is a member's own damage (its stream, CRC or size),
// as opposed to the directory, the output or the machine.
bool is_damaged_member(const Failure& failure);

// What the archive program prints for the failure: a damaged member is
// named on a line "Damaged member: NAME" before the message.
std::string failure_report(const Failure& failure);

// The archive program's exit code for the failure.
int exit_code_of(const Failure& failure);

// Exit codes of the archive program beyond those of the format's failures
// and of a write to a file or to standard output that failed and ended the
// run there (kExitWriteFailed, decoder.h): the run went on to its end, but
// a selected member could not be written (its folder or file could not be
// created, or its name was unsafe).
constexpr int kExitMemberNotWritten = 73;
// The run ended without other failures, but an include mask matched no member.
constexpr int kExitNoMemberMatches = 11;

}  // namespace zavex
