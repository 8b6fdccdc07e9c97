/*
 * Converts between a SignatureText and its four lines. The second line packs algorithm, key ID and
 * signature into 74 bytes at offsets 0, 2 and 10. Nothing is verified cryptographically here.
 */
#include "signature_text.h"

#include <cstring>
#include <vector>

namespace zavex {
namespace {

constexpr size_t kSignatureLineSize = 2 + 8 + 64;  // algorithm, key ID, signature

}  // namespace

std::string format_signature(const SignatureText& s) {
    uint8_t line[kSignatureLineSize];
    std::memcpy(line, s.algorithm.data(), 2);
    std::memcpy(line + 2, s.key_id.data(), 8);
    std::memcpy(line + 10, s.signature.data(), 64);
    return std::string(kUntrustedPrefix) + s.untrusted_comment + "\n" + base64_encode(line, sizeof line) + "\n" +
           kTrustedPrefix + s.trusted_comment + "\n" +
           base64_encode(s.global_signature.data(), s.global_signature.size()) + "\n";
}

// The fields are filled as the lines are read, so after a false result `out` may be partly
// changed.
bool parse_signature(const std::string& text, SignatureText* out, std::string* why) {
    const std::vector<std::string> lines = split_lines(text);
    // Exactly four: a final line end may be absent, but a fifth line, even an empty one, is
    // refused.
    if (lines.size() != 4) return *why = "not four lines", false;
    if (!strip_prefix(lines[0], kUntrustedPrefix, &out->untrusted_comment))
        return *why = "no untrusted comment line", false;
    uint8_t line[kSignatureLineSize];
    if (!base64_decode_exact(lines[1], line, sizeof line)) return *why = "the signature line is not base64 of 74 bytes", false;
    std::memcpy(out->algorithm.data(), line, 2);
    std::memcpy(out->key_id.data(), line + 2, 8);
    std::memcpy(out->signature.data(), line + 10, 64);
    // Both forms are let through; prehashed() tells them apart afterwards.
    if (line[0] != 'E' || (line[1] != 'D' && line[1] != 'd')) return *why = "unknown signature algorithm", false;
    if (!strip_prefix(lines[2], kTrustedPrefix, &out->trusted_comment)) return *why = "no trusted comment line", false;
    if (!base64_decode_exact(lines[3], out->global_signature.data(), out->global_signature.size()))
        return *why = "the comment signature is not base64 of 64 bytes", false;
    return true;
}

// format_signature writes comments as they are, so a "\n" in one would break the four-line form.
// The cast keeps bytes from 0x80 up, as in UTF-8, from counting as negative and being refused. An
// empty comment is valid.
bool valid_comment(const std::string& comment) {
    for (const char c : comment)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

}  // namespace zavex
