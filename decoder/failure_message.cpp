#include "failure_message.h"

#include <cstring>

#include "decoder.h"

namespace zavex {

// Failures are rare: these texts are made compact, not fast. (Numbers go
// through std::to_string of uint64_t, as the extraction library's do: the
// archive program then links one conversion.)
[[gnu::cold]] std::string outOfMemoryMessage(int32_t draw, int32_t blockSize) {
    return "\nCan't allocate enough memory for decompression.\n\tRequested " + std::to_string(uint64_t(draw)) +
           " bytes for a block size of " + std::to_string(uint64_t(blockSize)) + ".\n\tFind a machine with more memory, perhaps?\n";
}

[[gnu::cold]] std::string decodeFailureMessage(const DecodeError& error, int errnum) {
    switch (error.failure) {
        case kOutputRefused: return std::string("Could not write output: ") + std::strerror(error.error) + "\n";
        case kStreamEOF:
            // The C library's report of the read that failed follows.
            return std::string("\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason "
                               "follows.\nMobek: ") +
                   std::strerror(errnum) + "\n";
        case kBlockOverrun:
            return "\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis "
                   "corrupted.\n";
        case kUnblockError:
            return "\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n";
        case kOutOfMemory: {
            const int32_t n = blockBytes(error.blockSize100k);
            return outOfMemoryMessage(6 * n, n);
        }
    }
    return "";
}

}  // namespace zavex
