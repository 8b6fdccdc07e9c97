// Signing an archive while it is written, and checking a signature against
// the file it lies in.
#pragma once
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "key_files.h"
#include "signature_text.h"

namespace zavex {

using FileHash = std::array<uint8_t, 64>;  // BLAKE2b-512

// Signs the hash of a file: for the signature block, the hash of every byte
// of the file outside the block; for a detached signature file, of the whole
// file. The block's size is known beforehand, so that room for it can be
// left in front of the members.
class ArchiveSigner {
public:
    ArchiveSigner(SecretKey key, std::string untrusted_comment, std::string trusted_comment);
    size_t block_size() const;
    // The signature block for a file whose bytes outside it hash to `hash`.
    std::string block_for(const FileHash& hash);
    // The four-line signature text (a .minisig file) of `hash`.
    std::string signature_for(const FileHash& hash);

private:
    SecretKey key_;
    SignatureText text_;
};

// BLAKE2b-512 of the open file `fd` without the `skip_size` bytes at
// `skip_from`. False, with errno set, when the file cannot be read.
bool hash_file_without(int fd, uint64_t skip_from, uint64_t skip_size, FileHash* out);

enum class Verdict {
    Good,
    OtherKey,         // made with a key of another ID
    Legacy,           // over the raw file, not its hash: not made by zavex
    BadSignature,     // the file is not what was signed
    BadComment,       // the trusted comment is not what was signed
};

Verdict check_signature(const SignatureText& signature, const PublicKey& key, const FileHash& hash);

}  // namespace zavex
