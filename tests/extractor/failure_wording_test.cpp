// Every kind of failure, as the library reports it (a decoder's error or a
// Failure of its own), worded by the archive program (message and exit code)
// and by zavex. The texts here are written out in full, so that a slip in
// the one table of wordings shows in the row it changes.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "failure.h"

using namespace zavex;

namespace {

// Prefix of zavex's reason for the directory failures. A row adds the code and the closing
// bracket, and that code is the same number as the row's exit code: 110 gives "(damaged trailer,
// code 110)".
const std::string kNotAnArchive = "not a readable archive (damaged trailer, code ";
// Four kinds share this message and exit code 125: CRC, rejected header, and more or less data
// than stored. Just zavex's reason tells them apart, so a mix-up among them shows in that column
// alone.
const std::string kInvalidCrc = "Corrupt Archive. Invalid CRC\n";

// The record number matters to the file directory row, whose message ends in 4711; the other rows
// leave it at 0.
Failure of_kind(FailureKind kind, uint32_t record = 0) {
    Failure failure{kind};
    failure.record = record;
    return failure;
}

// The Failure a decoder's error becomes, with `read_error` left in errno by
// the read that ended the stream.
Failure decoded(DecodeError error, int read_error = 0) {
    // Set immediately before the conversion, so that no other call can change errno in between.
    // The default 0 also clears what an earlier row left behind.
    errno = read_error;
    return failure_from(error);
}

// Takes the failure from the real throwing path, so that its kind, error and destination are those
// the library fills in. The handler returns a copy, which outlives the exception.
Failure refused_write(const std::string& destination, int error) {
    try {
        throw_write_failure(destination, error);
    } catch (const Failure& failure) {
        return failure;
    }
    // Reached if nothing was thrown. Refused has an empty message and exit code 130, so a write
    // row that ends here fails its comparisons.
    return Failure{FailureKind::Refused};
}

struct WordingCase {
    const char* what;
    // A function, not a finished Failure: errno is set and exceptions are thrown while the test
    // runs, not while the table is initialised.
    std::function<Failure()> make;
    std::string message;  // the archive program's
    int exit_code;        // the archive program's
    std::string zavex;    // zavex's reason
    bool damaged_member;  // named on a "Damaged member:" line
};

// In the decoder memory row the 9 stands for a block size of 900000, and six times that, 5400000,
// is the memory asked for. A write error of 0 is worded as an input/output error, and the byte 1
// in a name comes out as the four characters \x01.
const WordingCase kCases[] = {
    {"central directory", [] { return of_kind(FailureKind::CentralDirectory); },
     "Improper or Corrupted Central Directory\n", 110, kNotAnArchive + "110)", false},
    {"path directory (1)", [] { return of_kind(FailureKind::PathDirectory1); },
     "Improper or Corrupted Path Directory (1)\n", 210, kNotAnArchive + "210)", false},
    {"path directory (2)", [] { return of_kind(FailureKind::PathDirectory2); },
     "Improper or Corrupted Path Directory (2)\n", 212, kNotAnArchive + "212)", false},
    {"path directory (3)", [] { return of_kind(FailureKind::PathDirectory3); },
     "Improper or Corrupted Path Directory (3)\n", 214, kNotAnArchive + "214)", false},
    {"path directory (4)", [] { return of_kind(FailureKind::PathDirectory4); },
     "Improper or Corrupted Path Directory (4)\n", 216, kNotAnArchive + "216)", false},
    {"file directory record", [] { return of_kind(FailureKind::FileDirectory, 4711); },
     "Improper or Corrupted File Directory: 4711\n", 210, kNotAnArchive + "210)", false},
    {"CRC", [] { return of_kind(FailureKind::Crc); }, kInvalidCrc, 125, "CRC mismatch", true},
    {"header rejected", [] { return of_kind(FailureKind::HeaderRejected); }, kInvalidCrc, 125,
     "unknown stream header", true},
    {"larger than stored", [] { return of_kind(FailureKind::LargerThanStored); }, kInvalidCrc, 125,
     "more data than the stored size", true},
    {"smaller than stored", [] { return of_kind(FailureKind::SmallerThanStored); }, kInvalidCrc, 125,
     "less data than the stored size", true},
    {"stream ends", [] { return decoded({kStreamEOF}, EIO); },
     "\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\n"
     "Mobek: Input/output error\n",
     100, "data ends unexpectedly", true},
    {"block overrun", [] { return decoded({kBlockOverrun}); },
     "\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis corrupted.\n", 250,
     "block overrun", true},
    {"unblock", [] { return decoded({kUnblockError}); },
     "\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n", 300,
     "block does not unblock correctly", true},
    {"decoder memory", [] { return decoded({kOutOfMemory, 9}); },
     "\nCan't allocate enough memory for decompression.\n\tRequested 5400000 bytes for a block size of 900000.\n"
     "\tFind a machine with more memory, perhaps?\n",
     500, "not enough memory to decode", false},
    {"decoder's output refused",
     [] {
         // errno is 0 here, so "No space left on device" has to come from the ENOSPC inside the
         // decoder's error.
         Failure failure = decoded({kOutputRefused, 0, ENOSPC});
         // The conversion is given the error alone, so the destination is filled in afterwards.
         failure.destination = "big.bin";
         return failure;
     },
     "Could not write big.bin: No space left on device\n", 74, "Could not write big.bin: No space left on device\n",
     false},
    {"write failed without a reason", [] { return refused_write("standard output", 0); },
     "Could not write standard output: Input/output error\n", 74,
     "Could not write standard output: Input/output error\n", false},
    {"write failed, control byte in the name", [] { return refused_write("a\x01z", EFBIG); },
     "Could not write a\\x01z: File too large\n", 74, "Could not write a\\x01z: File too large\n", false},
    {"refused", [] { return of_kind(FailureKind::Refused); }, "", 130, "", false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordingCase.
void PrintTo(const WordingCase& c, std::ostream* os) { *os << c.what; }

class FailureWordingTest : public testing::TestWithParam<WordingCase> {};

TEST_P(FailureWordingTest, BothProgramsWordTheFailureAsTheirTableSays) {
    const WordingCase& c = GetParam();
    const Failure failure = c.make();
    EXPECT_EQ(failure_message(failure), c.message);
    EXPECT_EQ(exit_code_of(failure), c.exit_code);
    EXPECT_EQ(zavex_reason(failure), c.zavex);
    EXPECT_EQ(is_damaged_member(failure), c.damaged_member);
    // The member is set on a copy, after the checks above have run on a failure without one.
    Failure named = failure;
    named.member = "dir\\member";
    // A member's name must add nothing to the report unless the row is marked damaged, even though
    // it is set for every row.
    EXPECT_EQ(failure_report(named), (c.damaged_member ? "Damaged member: dir\\member\n" : "") + c.message);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FailureWordingTest, testing::ValuesIn(kCases), [](const auto& param_info) {
    std::string name = param_info.param.what;
    // GoogleTest wants unique names of letters, digits and underscores: "path directory (1)"
    // becomes "path_directory__1_". Two rows differing in punctuation alone would collide.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
