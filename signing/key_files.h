// Ed25519 key pairs in minisign's file layout: a public key file of two
// lines, and a secret key file whose key is protected by a password (scrypt
// and XOR) or, on request, stored plain.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "secure_bytes.h"
#include "text_lines.h"

namespace zavex {

struct KeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PublicKey {
    KeyId id{};
    std::array<uint8_t, 32> key{};
};

struct SecretKey {
    KeyId id{};
    SecureBytes key;  // 64 bytes: seed, then the public key
    PublicKey public_key() const;
};

// Where a password comes from, asked for only when it is needed.
using PasswordSource = std::function<SecureBytes()>;

// Each throws KeyError with the reason.
PublicKey parse_public_key(const std::string& base64_line);
PublicKey read_public_key_file(const std::string& path);
SecretKey read_secret_key_file(const std::string& path, const PasswordSource& password);
// The same for a key file's text already read; `path` names it in reasons.
PublicKey parse_public_key_file(const std::string& text, const std::string& path);
SecretKey parse_secret_key_file(const std::string& text, const std::string& path, const PasswordSource& password);

// The cost of deriving a key file's protection from its password: scrypt's
// operations and memory. The file records them; keygen always writes the
// strong ones (minisign's), which take seconds to derive.
struct KdfLimits {
    uint64_t operations;
    uint64_t memory;
};
extern const KdfLimits kStrongKdfLimits;

SecretKey generate_secret_key();
std::string public_key_file_text(const PublicKey& key);
// `password` null: the key is stored without protection.
SecureBytes secret_key_file_text(const SecretKey& key, const SecureBytes* password,
                                 const KdfLimits& limits = kStrongKdfLimits);

}  // namespace zavex
