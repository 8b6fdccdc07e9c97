/*
 * Signs a 64-byte file hash with Ed25519 and checks such signatures. text_ is the state shared by
 * the signer's methods: the constructor sets its comments and key ID, and signature_for() writes
 * both signatures into it before formatting. Signing and checking build the second message through
 * the same helper, so they agree on its bytes.
 */
#include "archive_signature.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "signature_block.h"

namespace zavex {
namespace {

// The trusted comment is signed together with the file's signature.
std::vector<uint8_t> global_message(const SignatureText& s) {
    std::vector<uint8_t> message(s.signature.begin(), s.signature.end());
    message.insert(message.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    return message;
}

}  // namespace

ArchiveSigner::ArchiveSigner(SecretKey key, std::string untrusted_comment, std::string trusted_comment)
    : key_(std::move(key)) {
    start_sodium();
    text_.untrusted_comment = std::move(untrusted_comment);
    text_.trusted_comment = std::move(trusted_comment);
    text_.key_id = key_.id;
}

// Can be called before anything is signed: it relies on the formatted length not depending on the
// signature bytes.
size_t ArchiveSigner::block_size() const { return signature_block_size(format_signature(text_).size()); }

std::string ArchiveSigner::signature_for(const FileHash& hash) {
    crypto_sign_detached(text_.signature.data(), nullptr, hash.data(), hash.size(), key_.key.data());
    // Must come after the first signature, whose bytes open this message.
    const std::vector<uint8_t> message = global_message(text_);
    crypto_sign_detached(text_.global_signature.data(), nullptr, message.data(), message.size(), key_.key.data());
    return format_signature(text_);
}

std::string ArchiveSigner::block_for(const FileHash& hash) { return encode_signature_block(signature_for(hash)); }

bool hash_file_without(int fd, uint64_t skip_from, uint64_t skip_size, FileHash* out) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, out->size());
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t at = 0;
    for (;;) {
        // Reads stop short at skip_from, so `at` meets it exactly: with skip_from 100 and
        // skip_size 50, bytes 0 to 99 are read, then reading goes on at 150. A retry after EINTR
        // does not skip twice, as `at` is already past it.
        if (at == skip_from) at += skip_size;
        size_t want = buffer.size();
        if (at < skip_from) want = size_t(std::min<uint64_t>(want, skip_from - at));
        const ssize_t n = pread(fd, buffer.data(), want, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        crypto_generichash_update(&state, buffer.data(), size_t(n));
        at += uint64_t(n);
    }
    crypto_generichash_final(&state, out->data(), out->size());
    return true;
}

Verdict check_signature(const SignatureText& signature, const PublicKey& key, const FileHash& hash) {
    start_sodium();
    if (signature.key_id != key.id) return Verdict::OtherKey;
    if (!signature.prehashed()) return Verdict::Legacy;
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return Verdict::BadSignature;
    // Reached only once the file's signature holds, so BadComment means that the file itself
    // matched.
    const std::vector<uint8_t> message = global_message(signature);
    if (crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return Verdict::BadComment;
    return Verdict::Good;
}

}  // namespace zavex
