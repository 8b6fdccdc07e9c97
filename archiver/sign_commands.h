// Signed archives at the command line: zavex keygen and verify, the signer
// that zavex create --sign uses, and the line that list -v and test print
// about an archive's signature.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive_signature.h"

namespace zavex {

struct KeygenOptions {
    std::string public_key;
    std::string secret_key;
    bool without_password = false;  // -W: the secret key is stored plain
    bool force = false;             // replace existing key files
    int verbosity = 1;
};

struct SignOptions {
    std::string secret_key;
    std::optional<std::string> comment;   // the trusted comment; default: time and file name
    std::string output;                   // the archive's name, for the default comment
    std::optional<int64_t> latest_time;   // SOURCE_DATE_EPOCH, the time in the default comment
    bool stdin_taken = false;             // standard input is read for something else
};

// Each returns the process exit code; messages go to standard error.
int keygen(const KeygenOptions& options);
int verify_archive(const std::string& archive, const std::string& public_key, int verbosity);

// Loads the secret key (asking for its password) and prepares the
// signature's comments. Throws std::runtime_error with the reason.
std::unique_ptr<ArchiveSigner> make_archive_signer(const SignOptions& options);

// Writes ARCHIVE.minisig, a signature of the whole file as it now is (its
// signature block included), so that minisign alone can verify it: under a
// temporary name, synced, then renamed into place (an existing one is
// replaced only when `replace`). Throws CreateError with the reason.
std::string detached_signature_path(const std::string& archive);
void write_detached_signature(const std::string& archive, ArchiveSigner& signer, bool replace);

// Prints whether the archive is signed and by which key ID, without
// checking the signature. False when its signature block is damaged; an
// archive that cannot be read at all is left to the caller to report.
bool print_signature_status(const std::string& archive);

}  // namespace zavex
