// The signing library's readers on arbitrary bytes. Byte 0 picks the reader,
// the rest is its input:
//   0  the signature block finders, on a file of those bytes whose first
//      member would begin at its end
//   1  the four-line signature text
//   2  a public key file
//   3  a secret key file (a protected key asks for a password, which is
//      refused: scrypt with the file's own limits is no parser's work)
// Findings beyond crashes: a block reported where it cannot lie, and texts
// and keys that do not read back as they were written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "key_files.h"
#include "signature_block.h"
#include "signature_text.h"

using zavex::fuzz::require;

namespace {

void block_finders(const std::string& bytes) {
    const int fd = memfd_create("zavex-fuzz", MFD_CLOEXEC);
    require(fd >= 0, "cannot make a memory file");
    require(write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "cannot fill the memory file");
    const zavex::FoundBlock b = zavex::find_signature_block(fd, bytes.size());
    if (b.state == zavex::BlockState::Present) {
        require(b.offset + b.size == bytes.size(), "a block that does not end where the members begin");
        require(b.text.size() + zavex::kSignatureBlockOverhead == b.size, "a block whose text is not its length");
        require(zavex::encode_signature_block(b.text) == bytes.substr(b.offset), "a block that does not re-encode");
    }
    const std::optional<uint64_t> stray = zavex::find_stray_signature_block(fd, bytes.size());
    if (stray) {
        require(bytes.compare(*stray, zavex::kSignatureMarkSize, zavex::kSignatureMark) == 0,
                "a stray block without its start mark");
        uint32_t length = 0;
        for (size_t i = 0; i < 4; ++i) length = length << 8 | uint8_t(bytes[*stray + zavex::kSignatureMarkSize + i]);
        const uint64_t end = *stray + zavex::signature_block_size(length);
        require(zavex::find_signature_block(fd, end).state == zavex::BlockState::Present,
                "a stray block that is not sound where it ends");
    }
    close(fd);
}

void signature_text(const std::string& text) {
    zavex::SignatureText s;
    std::string why;
    if (!zavex::parse_signature(text, &s, &why)) return require(!why.empty(), "a refusal without a reason");
    zavex::SignatureText back;
    require(zavex::parse_signature(zavex::format_signature(s), &back, &why), "a parsed signature does not re-parse");
    // A comment that ends with a carriage return loses it as part of a line end.
    const auto same_comment = [](const std::string& a, const std::string& b) {
        return a == b || (!a.empty() && a.back() == '\r');
    };
    require(same_comment(s.untrusted_comment, back.untrusted_comment) &&
                same_comment(s.trusted_comment, back.trusted_comment) && back.algorithm == s.algorithm && back.key_id == s.key_id && back.signature == s.signature &&
                back.global_signature == s.global_signature,
            "a signature that does not read back as written");
}

void public_key(const std::string& text) {
    try {
        const zavex::PublicKey key = zavex::parse_public_key_file(text, "k.pub");
        const zavex::PublicKey back = zavex::parse_public_key_file(zavex::public_key_file_text(key), "k.pub");
        require(back.id == key.id && back.key == key.key, "a public key that does not read back as written");
    } catch (const zavex::KeyError& e) {
        require(std::strncmp(e.what(), "k.pub: ", 7) == 0, "a refused public key not named");
    }
}

void secret_key(const std::string& text) {
    const zavex::PasswordSource refuse = []() -> zavex::SecureBytes { throw zavex::KeyError("k.key: no password"); };
    try {
        const zavex::SecretKey key = zavex::parse_secret_key_file(text, "k.key", refuse);
        const zavex::SecureBytes written = zavex::secret_key_file_text(key, nullptr);
        const std::string again(reinterpret_cast<const char*>(written.data()), written.size());
        const zavex::SecretKey back = zavex::parse_secret_key_file(again, "k.key", refuse);
        require(back.id == key.id && back.key.size() == key.key.size() &&
                    std::memcmp(back.key.data(), key.key.data(), key.key.size()) == 0,
                "a secret key that does not read back as written");
    } catch (const zavex::KeyError& e) {
        require(std::strncmp(e.what(), "k.key: ", 7) == 0, "a refused secret key not named");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
        case 0: block_finders(rest); break;
        case 1: signature_text(rest); break;
        case 2: public_key(rest); break;
        case 3: secret_key(rest); break;
    }
    return 0;
}
