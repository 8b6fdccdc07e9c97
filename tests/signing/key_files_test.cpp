// The signing library on its own: key files as people edit and damage
// them, and signature texts that are not quite right.
#include <gtest/gtest.h>
#include <sodium.h>

#include "archive_signature.h"
#include "files.h"
#include "key_files.h"
#include "signature_text.h"

namespace zavex::test {
namespace {

// Stands in where a plain key is read: being called at all fails the test, and the empty result
// lets the reader carry on to its own error.
SecureBytes no_password() {
    ADD_FAILURE() << "a password was asked for";
    return SecureBytes(0);
}

std::string text_of(const SecureBytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

TEST(KeyFilesTest, PlainSecretKeyReadsBackAndSigns) {
    TempDir dir;
    const SecretKey key = generate_secret_key();
    write_file(dir.file("k.key"), text_of(secret_key_file_text(key, nullptr)), 0600);
    write_file(dir.file("k.pub"), public_key_file_text(key.public_key()));
    const SecretKey back = read_secret_key_file(dir.file("k.key"), no_password);
    EXPECT_EQ(back.id, key.id);
    // An Ed25519 secret key in libsodium is 64 bytes, the 32-byte seed followed by the 32-byte
    // public key, so this compares both halves.
    EXPECT_EQ(std::string(back.key.data(), back.key.data() + 64), std::string(key.key.data(), key.key.data() + 64));
    const PublicKey pub = read_public_key_file(dir.file("k.pub"));
    EXPECT_EQ(pub.key, key.public_key().key);
}

TEST(KeyFilesTest, KeyFilesWithWindowsLineEndsOrNoFinalNewlineRead) {
    TempDir dir;
    const SecretKey key = generate_secret_key();
    std::string pub = public_key_file_text(key.public_key());
    // The first variant drops the last newline. The second ends only the comment line with a
    // carriage return and newline, so the key line keeps its plain end and mixed line ends are
    // covered too.
    for (const std::string& variant : {pub.substr(0, pub.size() - 1),
                                       pub.substr(0, pub.find('\n')) + "\r\n" + pub.substr(pub.find('\n') + 1)}) {
        write_file(dir.file("k.pub"), variant);
        EXPECT_EQ(read_public_key_file(dir.file("k.pub")).id, key.id);
    }
}

TEST(KeyFilesTest, DamagedKeyFilesAreRefusedWithTheirName) {
    TempDir dir;
    const SecretKey key = generate_secret_key();
    const std::string secret = text_of(secret_key_file_text(key, nullptr));
    // Offset of the key line's first character, just past the comment line. The cases use it to
    // drop the comment or to aim at one base64 character: character 120 starts a group of four, so
    // it changes byte 90 of the decoded key. Choosing B when an A is already there makes sure the
    // text really changes.
    const size_t line = secret.find('\n') + 1;
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"no comment line", secret.substr(line), "not a secret key file"},
        {"empty", "", "not a secret key file"},
        {"cut short", secret.substr(0, secret.size() - 9) + "\n", "not an Ed25519 secret key"},
        // A plain key's seed and public half are checked against each other.
        {"seed changed", secret.substr(0, line + 120) + (secret[line + 120] == 'A' ? "B" : "A") +
                                    secret.substr(line + 121),
         "the secret key file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("k.key"), c.text);
        try {
            // The password callback must stay unused here as well: each of these files has to be
            // refused without asking for one.
            read_secret_key_file(dir.file("k.key"), no_password);
            ADD_FAILURE() << "accepted";
        } catch (const KeyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("k.key"), std::string::npos) << e.what();
        }
    }
}

TEST(SignatureTextTest, FormatsAndParsesMinisignsFourLines) {
    SignatureText s;
    s.untrusted_comment = "u";
    s.trusted_comment = "timestamp:1\tfile:a\thashed";
    s.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    s.signature.fill(0xAB);
    s.global_signature.fill(0xCD);
    const std::string text = format_signature(s);
    // The comment line takes 21 characters with its newline, so the 22nd is the first of the
    // base64 line. The algorithm starts with E, 0x45, whose top six bits are 17, and that is R in
    // base64.
    EXPECT_EQ(text.substr(0, 22), "untrusted comment: u\nR");
    SignatureText back;
    std::string why;
    ASSERT_TRUE(parse_signature(text, &back, &why)) << why;
    EXPECT_EQ(back.key_id, s.key_id);
    EXPECT_EQ(back.trusted_comment, s.trusted_comment);
    EXPECT_TRUE(back.prehashed());

    // The star lands at index 30, nine characters into the base64 line that starts at 21, and is
    // no base64 character. The leading x spoils the fixed start of the first line, and the extra
    // line makes five.
    for (const std::string& bad : {text + "more\n", text.substr(0, text.find("trusted") - 1),
                                   "x" + text, text.substr(0, 30) + "*" + text.substr(31)}) {
        EXPECT_FALSE(parse_signature(bad, &back, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(SignatureTextTest, OnlyPrehashedSignaturesOfTheRightKeyAreGood) {
    const SecretKey key = generate_secret_key();
    FileHash hash{};
    // The signature is made over this hash and not over the bytes of abc themselves, which is what
    // makes it a prehashed one.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>("abc"), 3, nullptr, 0);
    SignatureText s;
    s.key_id = key.id;
    s.trusted_comment = "t";
    crypto_sign_detached(s.signature.data(), nullptr, hash.data(), hash.size(), key.key.data());
    // The global signature covers the 64 signature bytes followed by the trusted comment, so the
    // byte added here must equal the comment set above.
    std::vector<uint8_t> global(s.signature.begin(), s.signature.end());
    global.push_back('t');
    crypto_sign_detached(s.global_signature.data(), nullptr, global.data(), global.size(), key.key.data());
    EXPECT_EQ(check_signature(s, key.public_key(), hash), Verdict::Good);

    SignatureText legacy = s;
    // Only the algorithm letters change; the signature bytes would still fit the hash, so the
    // verdict comes from the letters alone.
    legacy.algorithm = {'E', 'd'};
    EXPECT_EQ(check_signature(legacy, key.public_key(), hash), Verdict::Legacy);
    SignatureText comment = s;
    // The file's own signature still holds, and only the global one breaks.
    comment.trusted_comment = "u";
    EXPECT_EQ(check_signature(comment, key.public_key(), hash), Verdict::BadComment);
    FileHash other = hash;
    other[0] ^= 1;
    EXPECT_EQ(check_signature(s, key.public_key(), other), Verdict::BadSignature);
    PublicKey stranger = key.public_key();
    // The key bytes stay the right ones, so it is the ID alone that makes this another key.
    stranger.id[7] ^= 1;
    EXPECT_EQ(check_signature(s, stranger, hash), Verdict::OtherKey);
}

}  // namespace
}  // namespace zavex::test
