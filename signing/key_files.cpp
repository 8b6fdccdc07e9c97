/*
 * Reads, checks, makes and writes Ed25519 key files. Reading goes from the file's text to its
 * second line, then from base64 to a fixed binary layout that is cut into ID, key and checksum.
 * Writing builds the same layout in reverse order, so both directions share the offsets below. The
 * password step is one XOR used both ways: the checksum is computed before it when writing and
 * compared after it when reading. Failures to read or parse are thrown as KeyError.
 */
#include "key_files.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "unique_file.h"

namespace zavex {
namespace {

constexpr size_t kIdSize = 8;
constexpr size_t kSecretSize = crypto_sign_SECRETKEYBYTES;  // 64
constexpr size_t kChecksumSize = 32;                        // BLAKE2b-256
constexpr size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;

// Secret key file, after base64: algorithm "Ed", key derivation ("Sc" or
// none), checksum algorithm "B2", salt, two 64-bit little-endian limits,
// then the key numbers (ID, secret key, checksum), XORed with the password's
// derived bytes when protected.
constexpr size_t kKdfAt = 2, kChecksumAlgAt = 4, kSaltAt = 6, kOpsAt = 38, kMemAt = 46, kKeynumAt = 54;
// The stretch the password covers. It runs to the end of the file: 54 bytes in front and these 104
// make 158.
constexpr size_t kKeynumSize = kIdSize + kSecretSize + kChecksumSize;  // 104
constexpr size_t kSecretFileSize = kKeynumAt + kKeynumSize;           // 158
constexpr size_t kPublicFileSize = 2 + kIdSize + 32;                  // 42
constexpr size_t kLargestKeyFile = 64 * 1024;

std::string read_small_file(const std::string& path, const char* what) {
    const UniqueFile f(std::fopen(path.c_str(), "rb"));
    if (!f) throw KeyError(path + ": cannot read the " + what + ": " + std::strerror(errno));
    // Asks for one byte more than the limit: a file of exactly 65536 bytes passes, while a longer
    // one fills the extra byte and is refused without being read whole.
    std::string text(kLargestKeyFile + 1, '\0');
    // Cleared so that an old error is not reported if the read fails without setting errno; EIO is
    // named then.
    errno = 0;
    text.resize(std::fread(text.data(), 1, text.size(), f.get()));
    // A folder opens, and its read fails (EISDIR).
    if (std::ferror(f.get()))
        throw KeyError(path + ": cannot read the " + what + ": " + std::strerror(errno ? errno : EIO));
    if (text.size() > kLargestKeyFile) throw KeyError(path + ": not a " + std::string(what) + " file (too large)");
    return text;
}

// The base64 line of a key file: the line after its comment line.
std::string key_line(const std::string& text, const std::string& path, const char* what) {
    const std::vector<std::string> lines = split_lines(text);
    std::string comment;
    // The count is tested first, so that both lines exist before they are used. Lines after the
    // second are ignored.
    if (lines.size() < 2 || !strip_prefix(lines[0], kUntrustedPrefix, &comment))
        throw KeyError(path + ": not a " + std::string(what) + " file (it starts with \"untrusted comment: \" "
                       "and a line of base64)");
    return lines[1];
}

uint64_t little_endian64(const uint8_t* p) {
    uint64_t v = 0;
    // Starts at the highest byte, so p[0] ends up lowest: bytes 01 02 followed by six zeros give
    // 0x0201, or 513.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put_little_endian64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// BLAKE2b-256 of "Ed", the key ID and the secret key.
void key_checksum(const uint8_t* id, const uint8_t* secret, uint8_t* out) {
    // Hashes the three parts in a fixed order; reader and writer both call this, and a change here
    // would make existing checksums fail.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kChecksumSize);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
    crypto_generichash_update(&state, id, kIdSize);
    crypto_generichash_update(&state, secret, kSecretSize);
    crypto_generichash_final(&state, out, kChecksumSize);
}

// XORs the key numbers with the bytes scrypt derives from the password.
void apply_password(uint8_t* keynum, const SecureBytes& password, const uint8_t* salt, uint64_t ops, uint64_t mem) {
    // XOR with the same stream undoes itself, so this both protects and opens a key, given the
    // same password, salt and limits. A wrong password is not noticed here: it yields other bytes,
    // which the caller's checksum test refuses.
    SecureBytes stream(kKeynumSize);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), reinterpret_cast<const char*>(password.data()),
                                           password.size(), salt, ops, size_t(mem)) != 0)
        throw KeyError("cannot derive a key from the password (not enough memory?)");
    for (size_t i = 0; i < kKeynumSize; ++i) keynum[i] ^= stream.data()[i];
}

bool all_zero(const uint8_t* p, size_t n) { return sodium_is_zero(p, n) == 1; }

}  // namespace

PublicKey SecretKey::public_key() const {
    PublicKey pk;
    pk.id = id;
    // Needs the full 64 bytes in `key`; a default-made SecretKey has none.
    std::memcpy(pk.key.data(), key.data() + 32, 32);
    return pk;
}

PublicKey parse_public_key(const std::string& base64_line) {
    uint8_t raw[kPublicFileSize];
    if (!base64_decode_exact(base64_line, raw, sizeof raw)) throw KeyError("not a public key (base64 of 42 bytes)");
    if (raw[0] != 'E' || raw[1] != 'd') throw KeyError("not an Ed25519 public key");
    PublicKey key;
    std::memcpy(key.id.data(), raw + 2, kIdSize);
    std::memcpy(key.key.data(), raw + 2 + kIdSize, 32);
    return key;
}

PublicKey read_public_key_file(const std::string& path) {
    return parse_public_key_file(read_small_file(path, "public key"), path);
}

PublicKey parse_public_key_file(const std::string& text, const std::string& path) {
    const std::string line = key_line(text, path, "public key");
    try {
        return parse_public_key(line);
    } catch (const KeyError& e) {
        // The line's parser does not know the path, so its reason is thrown again with the path in
        // front.
        throw KeyError(path + ": " + e.what());
    }
}

SecretKey read_secret_key_file(const std::string& path, const PasswordSource& password) {
    std::string text = read_small_file(path, "secret key");
    // The text holds the key in base64, so it is wiped on success and on failure alike.
    try {
        SecretKey key = parse_secret_key_file(text, path, password);
        sodium_memzero(text.data(), text.size());
        return key;
    } catch (...) {
        sodium_memzero(text.data(), text.size());
        throw;
    }
}

SecretKey parse_secret_key_file(const std::string& text, const std::string& path, const PasswordSource& password) {
    start_sodium();
    SecureBytes raw(kSecretFileSize);
    std::string line = key_line(text, path, "secret key");
    const bool decoded = base64_decode_exact(line, raw.data(), raw.size());
    // Wiped before the checks below, which may throw. The decoded bytes stay in `raw`.
    sodium_memzero(line.data(), line.size());
    const uint8_t* r = raw.data();
    if (!decoded || r[0] != 'E' || r[1] != 'd' || r[kChecksumAlgAt] != 'B' || r[kChecksumAlgAt + 1] != '2')
        throw KeyError(path + ": not an Ed25519 secret key in the expected layout");
    // Points into `raw`, so the password is applied in place and the fields are then read from the
    // same bytes.
    uint8_t* keynum = raw.data() + kKeynumAt;
    const bool protected_key = r[kKdfAt] == 'S' && r[kKdfAt + 1] == 'c';
    if (protected_key) {
        // The only place that asks for the password, so an unprotected key never prompts. Salt and
        // limits come from the file, which lets keys written with other limits be opened.
        apply_password(keynum, password(), r + kSaltAt, little_endian64(r + kOpsAt), little_endian64(r + kMemAt));
    } else if (r[kKdfAt] != 0 || r[kKdfAt + 1] != 0) {
        throw KeyError(path + ": the secret key is protected in a way this program does not know");
    }

    const uint8_t* stored_checksum = keynum + kIdSize + kSecretSize;
    uint8_t checksum[kChecksumSize];
    key_checksum(keynum, keynum + kIdSize, checksum);
    // An unprotected key may carry an all-zero checksum, as secret_key_file_text() writes it, and
    // is then not compared. A protected key is always compared, since that is how a wrong password
    // shows.
    if ((protected_key || !all_zero(stored_checksum, kChecksumSize)) &&
        sodium_memcmp(checksum, stored_checksum, kChecksumSize) != 0)
        throw KeyError(protected_key ? path + ": wrong password (or the secret key file is damaged)"
                                     : path + ": the secret key file is damaged");

    SecretKey key;
    std::memcpy(key.id.data(), keynum, kIdSize);
    key.key = SecureBytes(kSecretSize);
    std::memcpy(key.key.data(), keynum + kIdSize, kSecretSize);
    // The public half must belong to the seed: a damaged plain key shows here.
    uint8_t public_key[32];
    SecureBytes check(kSecretSize);
    // Derives the pair again from the first 32 bytes, the seed, and compares the public half with
    // the stored one. This also covers plain keys without a checksum. `check` only receives the
    // secret half that the call must write.
    crypto_sign_seed_keypair(public_key, check.data(), key.key.data());
    if (sodium_memcmp(public_key, key.key.data() + 32, 32) != 0)
        throw KeyError(path + ": the secret key file is damaged");
    return key;
}

SecretKey generate_secret_key() {
    start_sodium();
    SecretKey key;
    // The ID is random, not derived from the key, so it has to be stored and copied along with it.
    randombytes_buf(key.id.data(), kIdSize);
    key.key = SecureBytes(kSecretSize);
    uint8_t public_key[32];
    // Writes the seed and the public key into the 64 bytes, so the separate public copy can be
    // dropped; public_key() takes it from there.
    crypto_sign_keypair(public_key, key.key.data());
    return key;
}

std::string public_key_file_text(const PublicKey& key) {
    uint8_t raw[kPublicFileSize] = {'E', 'd'};
    std::memcpy(raw + 2, key.id.data(), kIdSize);
    std::memcpy(raw + 2 + kIdSize, key.key.data(), 32);
    return std::string(kUntrustedPrefix) + "zavex public key " + key_id_text(key.id) + "\n" +
           base64_encode(raw, sizeof raw) + "\n";
}

const KdfLimits kStrongKdfLimits = {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE,
                                    crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE};

SecureBytes secret_key_file_text(const SecretKey& key, const SecureBytes* password, const KdfLimits& limits) {
    // Starts zero-filled. Without a password the key derivation mark, salt, limits and checksum
    // stay zero, which the parser reads as an unprotected key.
    SecureBytes raw(kSecretFileSize);
    uint8_t* r = raw.data();
    r[0] = 'E', r[1] = 'd', r[kChecksumAlgAt] = 'B', r[kChecksumAlgAt + 1] = '2';
    uint8_t* keynum = r + kKeynumAt;
    std::memcpy(keynum, key.id.data(), kIdSize);
    std::memcpy(keynum + kIdSize, key.key.data(), kSecretSize);
    if (password) {
        r[kKdfAt] = 'S', r[kKdfAt + 1] = 'c';
        randombytes_buf(r + kSaltAt, kSaltSize);
        put_little_endian64(r + kOpsAt, limits.operations);
        put_little_endian64(r + kMemAt, limits.memory);
        // Before the XOR, because the checksum is taken over the plain ID and key and is then
        // covered by the password itself.
        key_checksum(keynum, keynum + kIdSize, keynum + kIdSize + kSecretSize);
        apply_password(keynum, *password, r + kSaltAt, little_endian64(r + kOpsAt), little_endian64(r + kMemAt));
    }
    const std::string head = std::string(kUntrustedPrefix) +
                             (password ? "zavex encrypted secret key\n" : "zavex secret key, not encrypted\n");
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    const size_t encoded = sodium_base64_encoded_len(kSecretFileSize, variant);  // with its terminator
    SecureBytes text(head.size() + encoded);
    std::memcpy(text.data(), head.data(), head.size());
    char* line = reinterpret_cast<char*>(text.data() + head.size());
    sodium_bin2base64(line, encoded, r, kSecretFileSize, variant);
    // The newline replaces the terminator: 158 bytes make 212 characters of base64, `encoded` is
    // 213, and index 212 becomes the line's end. The result is therefore not null-terminated and
    // must be written by its size().
    line[encoded - 1] = '\n';
    return text;
}

}  // namespace zavex
