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

// Takes every byte of the file outside the signature block, in file order,
// and then gives the block. The block's size is known beforehand, so that
// room for it can be left in front of the members.
class ArchiveSigner {
public:
    ArchiveSigner(SecretKey key, std::string untrusted_comment, std::string trusted_comment);
    size_t block_size() const;
    void add(const void* data, size_t size);
    std::string finish_block();

private:
    SecretKey key_;
    SignatureText text_;
    crypto_generichash_state hash_;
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
