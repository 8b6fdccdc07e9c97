// Keys and signatures cross-checked with Debian's minisign: keys that it
// makes sign through zavex, keys that zavex makes work with it, and the
// block cut out of a signed archive is a signature it accepts.
#include <algorithm>

#include "signing_fixture.h"

namespace zavex::test {
namespace {

using KeyInteropTest = SigningTest;

// The one test that derives keys at minisign's own strong limits.
TEST_F(KeyInteropTest, KeysMadeByMinisignSignThroughZavex) {
    ZAVEX_REQUIRE_MINISIGN();
    ProcessResult r = minisign({"-G", "-W", "-p", "plain.pub", "-s", "plain.key"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    create_signed("plain.key", "plain.sfx", {"--comment", "made with a minisign key"});
    // minisign's comment leaves out the key ID's leading zeros; zavex shows all 16 digits.
    const std::string pub = read_file(at("plain.pub"));
    const size_t from = std::string("untrusted comment: minisign public key ").size();
    std::string id = pub.substr(from, pub.find('\n') - from);
    id.insert(0, 16 - std::min<size_t>(id.size(), 16), '0');
    EXPECT_EQ(verified("plain.sfx", "plain.pub"),
              "signature good, key ID " + id + ", trusted comment: made with a minisign key\n");
    minisign_verifies("plain.sfx", "plain.pub");

    // Protected by a password (scrypt): minisign reads it from standard input too.
    r = minisign({"-G", "-p", "locked.pub", "-s", "locked.key"}, "pass word\npass word\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_with({"create", "-q", "--sign", "locked.key", "locked.sfx", "in"}, "pass word\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("pass word"), std::string::npos);
    verified("locked.sfx", "locked.pub");
    minisign_verifies("locked.sfx", "locked.pub");
}

TEST_F(KeyInteropTest, KeysMadeByZavexWorkWithMinisign) {
    ZAVEX_REQUIRE_MINISIGN();
    plain_keys("plain");
    create_signed("plain.key", "plain.sfx");
    minisign_verifies("plain.sfx", "plain.pub");
    // minisign signs with zavex's secret keys, plain and protected.
    write_file(at("note.txt"), "a note\n");
    ProcessResult r = minisign({"-S", "-s", "plain.key", "-m", "note.txt", "-x", "plain.minisig"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = minisign({"-V", "-p", "plain.pub", "-m", "note.txt", "-x", "plain.minisig"});
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // keygen protects a key with the strong limits and never writes the
    // password; minisign signs with a key in zavex's protected layout (the
    // kept one, whose cheap limits it reads from the file as it reads the
    // strong ones).
    r = run_with({"keygen", "-p", "locked.pub", "-s", "locked.key"}, "a long password\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("a long password"), std::string::npos);
    const std::string locked = read_file(at("locked.key"));
    EXPECT_EQ(locked.find("a long password"), std::string::npos);
    const KdfLimits limits = key_file_limits(locked);
    EXPECT_EQ(limits.operations, kStrongKdfLimits.operations);
    EXPECT_EQ(limits.memory, kStrongKdfLimits.memory);
    r = minisign({"-S", "-s", protected_key_file("key"), "-m", "note.txt", "-x", "kept.minisig"},
                 std::string(kTestPassword) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = minisign({"-V", "-p", protected_key_file("pub"), "-m", "note.txt", "-x", "kept.minisig"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(KeyInteropTest, TheKeptProtectedKeySignsWithItsPasswordOnly) {
    const std::string key = protected_key_file("key"), pub = protected_key_file("pub");
    ProcessResult r = run_with({"create", "-q", "--sign", key, "good.sfx", "in"}, std::string(kTestPassword) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(verified("good.sfx", pub).find("key ID 4C6276EA8A3DB61D"), std::string::npos);
    if (!minisign_program().empty()) minisign_verifies("good.sfx", pub);

    r = run_with({"create", "-q", "--sign", key, "bad.sfx", "in"}, "wrong horse\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("wrong password"), std::string::npos) << r.err;
    for (const std::string& name : names_in(home.path)) EXPECT_EQ(name.find("bad.sfx"), std::string::npos) << name;
}

}  // namespace
}  // namespace zavex::test
