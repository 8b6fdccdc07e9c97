#include "failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "decoder.h"
#include "printable.h"

namespace zavex {
namespace {

// How the two programs word one kind of failure: the archive program's
// message and exit code, and the reason zavex gives.
struct FailureWording {
    FailureKind kind;
    int exit_code;
    // The message; "%s" and "%u" take the failure's details in order. Null
    // for the decoder's failures, whose messages the decoder words
    // (decodeFailureMessage).
    const char* message;
    // zavex's words after "damaged: " (a member) or after the archive's name
    // (a directory, "%d" the exit code); null where zavex prints the message.
    const char* zavex_reason;
    // The decoder's code for the failure, or 0.
    int decoded;
    // A member's own damage (its stream, CRC or size), as opposed to the
    // directory, the output or the machine: the member is named.
    bool member_damage;
};

constexpr const char* kNotAnArchive = "not a readable archive (damaged trailer, code %d)";

// Every failure, one row each: the archive program's message and exit code
// beside zavex's reason. The messages are the archive program's own, byte
// for byte; the decoder words its failures itself (null here).
constexpr FailureWording kWordings[] = {
    // kind, exit code, message, zavex's reason, decoder code, member damage
    {FailureKind::CentralDirectory, 110, "Improper or Corrupted Central Directory\n", kNotAnArchive, 0, false},
    {FailureKind::PathDirectory1, 210, "Improper or Corrupted Path Directory (1)\n", kNotAnArchive, 0, false},
    {FailureKind::PathDirectory2, 212, "Improper or Corrupted Path Directory (2)\n", kNotAnArchive, 0, false},
    {FailureKind::PathDirectory3, 214, "Improper or Corrupted Path Directory (3)\n", kNotAnArchive, 0, false},
    {FailureKind::PathDirectory4, 216, "Improper or Corrupted Path Directory (4)\n", kNotAnArchive, 0, false},
    {FailureKind::FileDirectory, 210, "Improper or Corrupted File Directory: %u\n", kNotAnArchive, 0, false},
    {FailureKind::Crc, 125, "Corrupt Archive. Invalid CRC\n", "CRC mismatch", 0, true},
    {FailureKind::HeaderRejected, 125, "Corrupt Archive. Invalid CRC\n", "unknown stream header", 0, true},
    {FailureKind::LargerThanStored, 125, "Corrupt Archive. Invalid CRC\n", "more data than the stored size", 0, true},
    {FailureKind::SmallerThanStored, 125, "Corrupt Archive. Invalid CRC\n", "less data than the stored size", 0, true},
    {FailureKind::StreamEnds, kStreamEOF, nullptr, "data ends unexpectedly", kStreamEOF, true},
    {FailureKind::BlockOverrun, kBlockOverrun, nullptr, "block overrun", kBlockOverrun, true},
    {FailureKind::UnblockError, kUnblockError, nullptr, "block does not unblock correctly", kUnblockError, true},
    {FailureKind::DecoderMemory, kOutOfMemory, nullptr, "not enough memory to decode", kOutOfMemory, false},
    {FailureKind::WriteFailed, kOutputRefused, "Could not write %s: %s\n", nullptr, kOutputRefused, false},
    {FailureKind::ExtensionArea, 125, "Damaged archive: its extension area does not check\n",
     "damaged archive: its extension area does not check", 0, false},
    {FailureKind::DigestMismatch, 125, "Damaged archive: its bytes differ from its digest; nothing was written\n",
     "damaged archive: its bytes differ from its digest; nothing was written", 0, false},
    {FailureKind::NoSpace, kOutputRefused, "Not enough free space: the run writes %s bytes, %s bytes are free\n",
     "not enough free space: the run writes %s bytes, %s bytes are free", 0, false},
    {FailureKind::Refused, 130, "", nullptr, 0, false},
};

constexpr bool rows_in_kind_order() {
    for (size_t i = 0; i < std::size(kWordings); ++i)
        if (kWordings[i].kind != FailureKind(i)) return false;
    return true;
}
static_assert(rows_in_kind_order(), "one row per failure kind, in the order of FailureKind");

const FailureWording& wording_of(FailureKind kind) { return kWordings[size_t(kind)]; }

// `text` with each "%s", "%u" or "%d" replaced by the next of `details`.
std::string filled(const char* text, std::initializer_list<std::string> details) {
    std::string out;
    auto next = details.begin();
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'u' || p[1] == 'd') && next != details.end()) {
            out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

Failure failure_from(const DecodeError& error) {
    const auto row = std::find_if(std::begin(kWordings), std::end(kWordings),
                                  [&](const FailureWording& w) { return w.decoded == error.failure; });
    Failure failure{row != std::end(kWordings) ? row->kind : FailureKind::StreamEnds};
    failure.decode = error;
    // The read that ended the stream left its reason in errno.
    failure.error = error.error ? error.error : errno;
    return failure;
}

void throw_write_failure(const std::string& destination, int error) {
    Failure failure{FailureKind::WriteFailed};
    failure.destination = destination;
    failure.error = error ? error : EIO;
    throw failure;
}

std::string failure_message(const Failure& failure) {
    const FailureWording& row = wording_of(failure.kind);
    if (!row.message) {
        DecodeError report = failure.decode;  // the block size, when it matters
        report.failure = DecodeFailure(row.decoded);
        return decodeFailureMessage(report, failure.error);
    }
    // Every number through std::to_string of uint64_t: the archive program
    // links one conversion.
    switch (failure.kind) {
        case FailureKind::FileDirectory: return filled(row.message, {std::to_string(uint64_t(failure.record))});
        case FailureKind::WriteFailed:
            return filled(row.message, {printable_name(failure.destination),
                                        std::strerror(failure.error ? failure.error : EIO)});
        case FailureKind::NoSpace:
            return filled(row.message, {std::to_string(failure.needed), std::to_string(failure.available)});
        default: return row.message;
    }
}

std::string zavex_reason(const Failure& failure) {
    const FailureWording& row = wording_of(failure.kind);
    if (!row.zavex_reason) return failure_message(failure);
    if (failure.kind == FailureKind::NoSpace)
        return filled(row.zavex_reason, {std::to_string(failure.needed), std::to_string(failure.available)});
    return filled(row.zavex_reason, {std::to_string(uint64_t(row.exit_code))});
}

bool is_damaged_member(const Failure& failure) { return wording_of(failure.kind).member_damage; }

std::string failure_report(const Failure& failure) {
    const std::string message = failure_message(failure);
    if (!is_damaged_member(failure) || failure.member.empty()) return message;
    return "Damaged member: " + printable_name(failure.member) + "\n" + message;
}

int exit_code_of(const Failure& failure) { return wording_of(failure.kind).exit_code; }

}  // namespace zavex
