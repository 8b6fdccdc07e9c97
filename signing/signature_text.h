// A signature in minisign's four-line text: an untrusted comment, the
// signature of the file's BLAKE2b-512 hash ("ED") with the key ID, the
// trusted comment, and the signature of that signature with the comment.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "text_lines.h"

namespace zavex {

struct SignatureText {
    std::string untrusted_comment;
    std::array<uint8_t, 2> algorithm{{'E', 'D'}};  // "ED": over the hash; "Ed": over the raw file
    KeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};

    bool prehashed() const { return algorithm[0] == 'E' && algorithm[1] == 'D'; }
};

// Four lines, each ending with "\n": the same bytes as a .minisig file.
std::string format_signature(const SignatureText& s);
// False, with the reason, when `text` is not such a signature.
bool parse_signature(const std::string& text, SignatureText* out, std::string* why);

// Whether `comment` can be a comment line: one line, no control characters
// but tabs.
bool valid_comment(const std::string& comment);

}  // namespace zavex
