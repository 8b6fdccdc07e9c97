#include "failure.h"

#include <cerrno>
#include <cstring>

#include "decoder.h"
#include "printable.h"

namespace zavex {

void throw_write_failure(const std::string& destination, int error) {
    Failure failure{FailureKind::WriteFailed};
    failure.destination = destination;
    failure.error = error ? error : EIO;
    throw failure;
}

std::string failure_message(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::CentralDirectory: return "Improper or Corrupted Central Directory\n";
        case FailureKind::PathDirectory1: return "Improper or Corrupted Path Directory (1)\n";
        case FailureKind::PathDirectory2: return "Improper or Corrupted Path Directory (2)\n";
        case FailureKind::PathDirectory3: return "Improper or Corrupted Path Directory (3)\n";
        case FailureKind::PathDirectory4: return "Improper or Corrupted Path Directory (4)\n";
        case FailureKind::FileDirectory:
            return "Improper or Corrupted File Directory: " + std::to_string(failure.record) + "\n";
        case FailureKind::Crc:
        case FailureKind::HeaderRejected:
        case FailureKind::LargerThanStored: return "Corrupt Archive. Invalid CRC\n";
        case FailureKind::Decode: return decodeFailureMessage(failure.decode, failure.error);
        case FailureKind::WriteFailed:
            return "Could not write " + printable_name(failure.destination) + ": " +
                   std::strerror(failure.error ? failure.error : EIO) + "\n";
        case FailureKind::Refused: return "";
    }
    return "";
}

bool is_damaged_member(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::Crc:
        case FailureKind::HeaderRejected:
        case FailureKind::LargerThanStored: return true;
        case FailureKind::Decode: return failure.decode.failure != kOutOfMemory;
        default: return false;
    }
}

std::string failure_report(const Failure& failure) {
    const std::string message = failure_message(failure);
    if (!is_damaged_member(failure) || failure.member.empty()) return message;
    return "Damaged member: " + failure.member + "\n" + message;
}

int exit_code_of(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::CentralDirectory: return 110;
        case FailureKind::PathDirectory1: return 210;
        case FailureKind::PathDirectory2: return 212;
        case FailureKind::PathDirectory3: return 214;
        case FailureKind::PathDirectory4: return 216;
        case FailureKind::FileDirectory: return 210;
        case FailureKind::Crc:
        case FailureKind::HeaderRejected:
        case FailureKind::LargerThanStored: return 125;
        case FailureKind::Decode: return failure.decode.failure;
        case FailureKind::WriteFailed: return kExitWriteFailed;
        case FailureKind::Refused: return 130;
    }
    return 1;
}

}  // namespace zavex
