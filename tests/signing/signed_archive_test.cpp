// zavex create --sign, verify, and what list, test, extract and the archive
// program make of a signed archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "crc32.h"
#include "extraction.h"
#include "signing_fixture.h"
#include "trailer_layout.h"

namespace zavex::test {
namespace {

// Runs the zavex program and the archives it makes, and compares exit codes, messages and bytes.
// SetUp leaves a key pair, me.key and me.pub, beside the input tree in. The damage tests share one
// path: create a signed archive, read it into a string, locate the block with split_signed, change
// chosen bytes, write the result under a new name and run a reader on it. Other tests cover
// reproducible output, refused signing, key generation and a detached signature beside the
// archive.
class SignedArchiveTest : public SigningTest {
protected:
    // After this the home directory holds exactly in, me.key and me.pub. Tests that compare
    // names_in with a fixed list depend on that, so another file made here has to be added to
    // their lists.
    void SetUp() override {
        SigningTest::SetUp();
        plain_keys("me");
    }
};

// Signing may add the block and change nothing else: with the block cut out, the bytes must equal
// those of an archive created without a key.
TEST_F(SignedArchiveTest, TheSignedFileIsTheUnsignedArchiveWithABlockInFront) {
    ASSERT_EQ(run({"create", "-q", "plain.sfx", "in"}).exit_code, 0);
    create_signed("me.key", "signed.sfx", {"--comment", "release 1.0"});
    const std::string plain = read_file(at("plain.sfx")), signed_bytes = read_file(at("signed.sfx"));
    const SignedParts parts = split_signed(signed_bytes);
    EXPECT_EQ(parts.without, plain);
    // Behind the program and the extension area.
    const size_t central = plain.size() - format::kCentralDirSize;
    // The expected offset is the size of the bare extractor plus that of the extension area, which
    // depends on the member and path counts. Both counts are read from the central directory, the
    // last kCentralDirSize bytes of the unsigned file.
    EXPECT_EQ(parts.block_offset,
              std::filesystem::file_size(built_program("zavex-sfx")) +
                  plain_extension_area(read_field(plain, central + format::kCentralMemberCount, 2),
                                       read_field(plain, central + format::kCentralPathCount, 2)));
    // The comment line takes 51 characters with its newline, so 53 also takes in the first two
    // base64 characters of the signature. "RU" stands for the prehashed algorithm mark "ED";
    // minisign's older "Ed" would begin with "RW".
    EXPECT_EQ(parts.signature.substr(0, 53), "untrusted comment: signature from zavex secret key\nRU");  // "ED"
    EXPECT_NE(parts.signature.find("\ntrusted comment: release 1.0\n"), std::string::npos) << parts.signature;

    // Plain list does not mention the signature, so the two outputs must match byte for byte.
    const ProcessResult plain_list = run({"list", "plain.sfx"}), signed_list = run({"list", "signed.sfx"});
    EXPECT_EQ(signed_list.exit_code, 0);
    EXPECT_EQ(signed_list.out, plain_list.out);
}

TEST_F(SignedArchiveTest, ListsTestsAndExtractsByteExactWithBothPrograms) {
    put("banner.txt", "Signed release\n");
    create_signed("me.key", "out.sfx", {"--banner", "banner.txt"});
    // The key ID is the 16 hex digits that end the public key's comment line.
    const std::string id = read_file(at("me.pub")).substr(std::string("untrusted comment: zavex public key ").size(), 16);
    const std::string status = "signed by key ID " + id + " (not verified: zavex verify -p PUBLIC_KEY checks it)\n";

    const ProcessResult listed = run({"list", "-v", "out.sfx"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("in/data/notes.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\nextension area: bytes "), std::string::npos) << listed.out;  // found past the block
    // The status must be the last line of the output, not merely appear somewhere in it.
    EXPECT_EQ(listed.out.substr(listed.out.size() - status.size()), status);
    EXPECT_EQ(run({"list", "out.sfx"}).out.find("signed"), std::string::npos);
    const ProcessResult tested = run({"test", "out.sfx"});
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
    // The input tree gives four members, as the tests without a banner show; the fifth comes from
    // --banner.
    EXPECT_EQ(tested.out, "5 members tested, 0 damaged\n" + status);

    const ProcessResult extracted = run({"extract", "-q", "out.sfx", "-d", "by-zavex"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    make_dirs(at("by-program"));
    const ProcessResult ran = run_archive(at("out.sfx"), at("by-program"));
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_NE(ran.out.find("Signed release"), std::string::npos) << ran.out;
    // Only the in trees are compared, so the banner plays no part in the byte-exact check.
    const auto packed = snapshot(at("in"));
    EXPECT_EQ(snapshot(at("by-zavex/in")), packed);
    EXPECT_EQ(snapshot(at("by-program/in")), packed);
}

// Two directories let both archives have the same file name. The default trusted comment contains
// that name without its directory, so the signed text can be equal only if the names are.
TEST_F(SignedArchiveTest, SameInputsKeyAndCommentGiveTheSameBytes) {
    // The default trusted comment holds the time: SOURCE_DATE_EPOCH's.
    for (const char* dir : {"one", "two"}) {
        make_dirs(at(dir));
        const ProcessResult r = run_with({"create", "-q", "--sign", "me.key", std::string(dir) + "/out.sfx", "in"}, "",
                                         {"SOURCE_DATE_EPOCH=1700000000"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    const std::string one = read_file(at("one/out.sfx"));
    EXPECT_EQ(one, read_file(at("two/out.sfx")));
    // Skips "signature good, key ID " (23 characters), the 16 digits of the ID and ", ", which
    // makes 41.
    EXPECT_EQ(verified("one/out.sfx", "me.pub").substr(41),
              "trusted comment: timestamp:1700000000\tfile:out.sfx\thashed\n");

    // A comment of one's own needs nothing else.
    create_signed("me.key", "a.sfx", {"--comment", "fixed"});
    // No SOURCE_DATE_EPOCH is passed here: a given comment replaces the default one that holds the
    // time.
    create_signed("me.key", "b.sfx", {"--comment", "fixed"});
    EXPECT_EQ(read_file(at("a.sfx")), read_file(at("b.sfx")));
}

// byte is a std::function because most of the lambdas capture offsets worked out in the test.
// message needs to be only a part of the expected stderr text.
struct Damage {
    const char* where;
    std::function<size_t(const std::string& bytes, const SignedParts& parts)> byte;  // the byte whose bit flips
    const char* message;
};

// Which message appears depends on where the bit lies. Bytes outside the block that leave the
// archive readable and the block in place give BAD signature, while bytes inside the block are
// caught by its own marks, lengths and CRC before the signatures matter.
TEST_F(SignedArchiveTest, OneFlippedBitAnywhereMakesVerifyFail) {
    create_signed("me.key", "good.sfx", {"--comment", "release"});
    const std::string good = read_file(at("good.sfx"));
    const SignedParts parts = split_signed(good);
    // The whole file is passed in, so these offsets index into good directly.
    const TrailerLayout layout = trailer_layout(good);
    const StoredArchive stored = read_stored(good);
    // A block is an 8-byte start mark, a 4-byte length, the text, a 4-byte CRC, the length again
    // and an 8-byte end mark. The text therefore starts at 12, and counted back from the end the
    // CRC's last byte is at 13, the second length's at 9 and the end mark's at 1.
    const size_t block = parts.block_offset, text = block + 12, end = block + parts.block_size;
    // Some offsets carry preconditions: the extractor must be longer than 4000 bytes, and member 2
    // must have more than 100 stored bytes, or the flip lands in another part. A changed
    // compressed size moves the point where the first member is taken to begin, so the block is
    // reported as lying elsewhere. Text byte 25 is the "u" of "signature" in the untrusted
    // comment.
    const Damage damages[] = {
        {"extractor program", [](const std::string&, const SignedParts&) { return size_t(4000); },
         "BAD signature: the file is not what key ID"},
        {"member data", [&](const std::string&, const SignedParts&) { return size_t(stored.members[2].data_offset + 100); },
         "BAD signature: the file is not what key ID"},
        {"member name", [&](const std::string&, const SignedParts&) { return size_t(layout.member_areas[1]); },
         "BAD signature: the file is not what key ID"},
        {"record CRC", [&](const std::string&, const SignedParts&) { return layout.record(0) + format::kRecordCrc; },
         "BAD signature: the file is not what key ID"},
        {"record compressed size", [&](const std::string&, const SignedParts&) {
             return layout.record(1) + format::kRecordCompressedSize + 3; },
         "signature block damaged: it lies at byte"},
        {"central directory", [&](const std::string& b, const SignedParts&) { return b.size() - 1; },
         "not a readable archive"},
        {"block start mark", [&](const std::string&, const SignedParts&) { return block; },
         "signature block damaged: its start mark is damaged"},
        {"block length", [&](const std::string&, const SignedParts&) { return block + 11; },
         "signature block damaged: its two lengths differ"},
        {"untrusted comment", [&](const std::string&, const SignedParts&) { return text + 25; },
         "signature block damaged: its CRC does not match"},
        {"trusted comment", [&](const std::string&, const SignedParts& p) {
             return text + p.signature.find("release"); },
         "signature block damaged: its CRC does not match"},
        {"block CRC", [&](const std::string&, const SignedParts&) { return end - 13; },
         "signature block damaged: its CRC does not match"},
        {"second length", [&](const std::string&, const SignedParts&) { return end - 9; },
         "signature block damaged:"},
        {"end mark", [&](const std::string&, const SignedParts&) { return end - 1; },
         "signature block damaged: its end mark is damaged"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.where);
        std::string bytes = good;
        // The offset is computed from the sound bytes, and each round starts from a new copy, so
        // exactly one bit differs from good. XOR with 0x04 cannot leave the byte unchanged.
        bytes[d.byte(good, parts)] ^= 0x04;
        write_file(at("bad.sfx"), bytes, 0755);
        const ProcessResult r = run({"verify", "-p", "me.pub", "bad.sfx"});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // A failed check must leave stdout empty, so that a script reading it finds no verdict
        // there.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(d.message), std::string::npos) << r.err;
    }
}

// The block's text damaged under a sound CRC: only the signatures can tell.
TEST_F(SignedArchiveTest, ASignatureTextChangedWithItsCrcIsStillCaught) {
    create_signed("me.key", "good.sfx", {"--comment", "release"});
    const std::string good = read_file(at("good.sfx"));
    const SignedParts parts = split_signed(good);
    // from and to must have the same length (7 and 7, 8 and 8), because the text is written back
    // in place and the block's two length fields are not updated.
    struct Case {
        const char* what;
        std::string from, to;
        const char* message;
    } cases[] = {
        {"trusted comment", "release", "relea5e", "BAD signature: the trusted comment is not what key ID"},
        {"not four lines", "\ntrusted", " trusted", "signature block damaged: its signature text is not sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = parts.signature;
        // The newline in "\ntrusted" matters, since "trusted" alone would first match inside
        // "untrusted". Replacing it with a space joins two lines and leaves three of the four.
        text.replace(text.find(c.from), c.from.size(), c.to);
        std::string bytes = good;
        bytes.replace(parts.block_offset + 12, text.size(), text);
        const uint32_t crc = crc32Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // The CRC covers the text alone and is the first of the three fields behind it: 4 bytes of
        // CRC, 4 of length and 8 of end mark make 16 from the block's end.
        write_field(bytes, parts.block_offset + parts.block_size - 16, 4, crc);
        write_file(at("bad.sfx"), bytes, 0755);
        const ProcessResult r = run({"verify", "-p", "me.pub", "bad.sfx"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Three reasons to refuse, each with its own message: no block, a block made with a different key,
// and a public key file that cannot be parsed.
TEST_F(SignedArchiveTest, UnsignedArchivesAndOtherKeysFail) {
    ASSERT_EQ(run({"create", "-q", "plain.sfx", "in"}).exit_code, 0);
    ProcessResult r = run({"verify", "-p", "me.pub", "plain.sfx"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zavex: plain.sfx: not signed (no signature block in front of the first member)\n");
    EXPECT_EQ(run({"test", "plain.sfx"}).out, "4 members tested, 0 damaged\nnot signed\n");
    // "not signed" and its newline are 11 characters, so this compares the last line. The command
    // runs twice, once for the text and once for its length.
    EXPECT_EQ(run({"list", "-v", "plain.sfx"}).out.substr(run({"list", "-v", "plain.sfx"}).out.size() - 11),
              "not signed\n");

    plain_keys("other");
    create_signed("other.key", "other.sfx");
    r = run({"verify", "-p", "me.pub", "other.sfx"});
    EXPECT_EQ(r.exit_code, 1);
    // The public key's comment begins with a fixed text of 36 characters, and the 16 digits of the
    // ID follow.
    const std::string other_id = read_file(at("other.pub")).substr(36, 16);
    const std::string my_id = read_file(at("me.pub")).substr(36, 16);
    // The key IDs are compared and both are named, so a wrong key is told apart from a changed
    // file, which would say BAD signature.
    EXPECT_EQ(r.err, "zavex: other.sfx: signed by another key: key ID " + other_id + ", not " + my_id + "\n");

    write_file(at("not-a-key.pub"), "untrusted comment: x\nnot base64\n");
    r = run({"verify", "-p", "not-a-key.pub", "other.sfx"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not-a-key.pub: not a public key"), std::string::npos) << r.err;
}

// test and list -v, which look at the block, fail; the readers that do not
// look at it read the archive as ever.
TEST_F(SignedArchiveTest, ADamagedBlockFailsTestAndListVerboseButNotTheOtherReaders) {
    create_signed("me.key", "good.sfx");
    std::string bytes = read_file(at("good.sfx"));
    // Offset 40 is byte 28 of the text, after the 12 bytes of start mark and length. It falls in
    // the untrusted comment, so marks and lengths stay sound and only the CRC differs.
    bytes[split_signed(bytes).block_offset + 40] ^= 1;
    write_file(at("bad.sfx"), bytes, 0755);
    const ProcessResult tested = run({"test", "bad.sfx"});
    EXPECT_EQ(tested.exit_code, 1);
    // The members are still tested and counted on stdout; the block's damage shows in stderr and
    // the exit code.
    EXPECT_EQ(tested.out, "4 members tested, 0 damaged\n");
    EXPECT_EQ(tested.err, "zavex: bad.sfx: signature block damaged: its CRC does not match\n");
    const ProcessResult listed = run({"list", "-v", "bad.sfx"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.err, "zavex: bad.sfx: signature block damaged: its CRC does not match\n");
    // The listing is printed in full even though the command then exits with 1.
    EXPECT_NE(listed.out.find("4 Files\n"), std::string::npos) << listed.out;
    EXPECT_EQ(run({"list", "bad.sfx"}).exit_code, 0);
    EXPECT_EQ(run({"extract", "-q", "bad.sfx", "-d", "x"}).exit_code, 0);
    EXPECT_EQ(snapshot(at("x/in")), snapshot(at("in")));
}

// The extension area ends where the block begins; an end mark a few bits
// off still ends the block, so the archive program checks the digest and
// runs the stored command as with a sound block.
TEST_F(SignedArchiveTest, ABlockWithADamagedEndMarkKeepsTheExtensionArea) {
    create_signed("me.key", "good.sfx", {"--run", "./in/run.sh"});
    std::string bytes = read_file(at("good.sfx"));
    const SignedParts parts = split_signed(bytes);
    // Changes the last byte of the end mark by one bit and leaves the rest of the block sound.
    bytes[parts.block_offset + parts.block_size - 1] ^= 0x04;
    write_file(at("bad.sfx"), bytes, 0755);
    EXPECT_NE(run({"verify", "-p", "me.pub", "bad.sfx"}).err.find("its end mark is damaged"), std::string::npos);
    make_dirs(at("dest"));
    ProcessOptions o;
    o.cwd = at("dest");
    const ProcessResult ran = run_process({at("bad.sfx"), "--yes", "--quiet"}, o);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    // With --quiet the stored command's own line is the whole output, so it also proves that the
    // command ran.
    EXPECT_EQ(ran.out, "ran\n");
    EXPECT_EQ(snapshot(at("dest/in")), snapshot(at("in")));

    // A member byte changed as well: the digest is still there to say so.
    bytes[read_stored(bytes).members.at(1).data_offset + 10] ^= 0x10;
    // bytes still has the damaged end mark, so this archive carries both changes.
    write_file(at("worse.sfx"), bytes, 0755);
    make_dirs(at("other"));
    o.cwd = at("other");
    const ProcessResult refused = run_process({at("worse.sfx"), "--yes", "--quiet"}, o);
    EXPECT_EQ(refused.exit_code, 125);
    // Without "ran" the command was not started, and the empty directory below shows that the
    // digest is checked before any file is written.
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(at("other")));
}

// Each refusal must leave the directory as it was, with or without an older archive at the target.
// Code 2 marks options that do not go together, code 1 input that cannot be used.
TEST_F(SignedArchiveTest, CreateThatCannotSignWritesNothing) {
    // The second line is valid base64 but gives only six bytes, far too few for a key.
    write_file(at("damaged.key"), "untrusted comment: x\nRWQAAEIy\n");
    const std::string old_archive = "an older archive";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {"missing key", {"--sign", "none.key"}, 1, "none.key: cannot read the secret key"},
        {"damaged key", {"--sign", "damaged.key"}, 1, "damaged.key: not an Ed25519 secret key"},
        {"public key given", {"--sign", "me.pub"}, 1, "me.pub: not an Ed25519 secret key"},
        {"comment of two lines", {"--sign", "me.key", "--comment", "one\ntwo"}, 1, "the comment must be one line"},
        {"comment too long", {"--sign", "me.key", "--comment", std::string(1001, 'c')}, 1,
         "the comment must be one line"},
        {"comment without key", {"--comment", "x"}, 2, "--comment goes with --sign"},
        {"password and names on standard input",
         {"--sign", protected_key_file("key"), "--files-from", "-"}, 1,
         "password and --files-from - cannot both come from standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool existing : {false, true}) {
            // The previous round may have left the older archive here; removing a file that does
            // not exist is no error.
            std::filesystem::remove(at("out.sfx"));
            if (existing) write_file(at("out.sfx"), old_archive);
            // With -f an existing out.sfx is not itself a reason to refuse, so the failure must
            // come from the case under test.
            std::vector<std::string> args{"create", "-f"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"out.sfx", "in"});
            // Standard input holds a line that would serve as a member name or as a password, so
            // the last case fails because both want it and not because it is empty.
            const ProcessResult r = run_with(args, "in/readme.txt\n");
            EXPECT_EQ(r.exit_code, c.code);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(file_exists(at("out.sfx")), existing);
            if (existing) {
                EXPECT_EQ(read_file(at("out.sfx")), old_archive);
            }
            // The exact list also catches a temporary file left behind. It is in sorted order, and
            // out.sfx belongs at its end.
            std::vector<std::string> expected{"damaged.key", "in", "me.key", "me.pub"};
            if (existing) expected.push_back("out.sfx");
            EXPECT_EQ(names_in(home.path), expected);
        }
    }
}

// keygen replaces nothing without -f, and a refused run must not leave half of a new pair.
TEST_F(SignedArchiveTest, KeygenKeepsExistingKeysAndTheSecretPrivate) {
    struct stat st;
    ASSERT_EQ(stat(at("me.key").c_str(), &st), 0);
    // Read and write for the owner only; the mask drops the file type bits that st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = read_file(at("me.key")), pub = read_file(at("me.pub"));
    EXPECT_EQ(pub.substr(0, 36), "untrusted comment: zavex public key ");

    // One existing file of the two is enough to refuse. The directory check after the loop shows
    // that the free name, new.key or new.pub, was not written either.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"keygen", "-W", "-p", "me.pub", "-s", "new.key"},
          std::vector<std::string>{"keygen", "-W", "-p", "new.pub", "-s", "me.key"}}) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("already exists (use -f to replace it)"), std::string::npos) << r.err;
    }
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "me.key", "me.pub"}));
    EXPECT_EQ(read_file(at("me.key")), key);
    EXPECT_EQ(read_file(at("me.pub")), pub);

    // A lone newline is a password of length zero, while empty input is no password at all. The
    // two get different messages, and neither creates a file.
    ProcessResult r = run_with({"keygen", "-p", "e.pub", "-s", "e.key"}, "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("empty password"), std::string::npos) << r.err;
    r = run_with({"keygen", "-p", "e.pub", "-s", "e.key"}, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no password given"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "me.key", "me.pub"}));

    r = run({"keygen", "-W", "-f", "-p", "me.pub", "-s", "me.key"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With -f both files are replaced by a newly generated pair, so neither may keep its old
    // content.
    EXPECT_NE(read_file(at("me.key")), key);
    EXPECT_NE(read_file(at("me.pub")), pub);
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "me.key", "me.pub"}));
}

}  // namespace
}  // namespace zavex::test

namespace zavex::test {
namespace {

// --minisig: a signature of the whole file beside it, which minisign checks
// with nothing cut out; the block inside still verifies with zavex.
TEST_F(SignedArchiveTest, MinisigBesideTheArchiveVerifiesWithMinisignAlone) {
    ZAVEX_REQUIRE_MINISIGN();
    create_signed("me.key", "out.sfx", {"--minisig", "--comment", "release 2.0", "--run", "./in/run.sh"});
    const std::string detached = read_file(at("out.sfx.minisig"));
    // The same 53 characters as at the start of the embedded block's text: the comment line and
    // then "RU".
    EXPECT_EQ(detached.substr(0, 53), "untrusted comment: signature from zavex secret key\nRU");  // "ED"
    EXPECT_NE(detached.find("\ntrusted comment: release 2.0\n"), std::string::npos) << detached;
    const ProcessResult checked = minisign({"-Vm", "out.sfx", "-p", "me.pub"});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("Signature and comment signature verified"), std::string::npos) << checked.out;
    EXPECT_NE(verified("out.sfx", "me.pub").find("release 2.0"), std::string::npos);
    minisign_verifies("out.sfx", "me.pub");

    // The command lies in the extension area, which both signatures cover;
    // the area's own CRC is made right again, so that only they can tell.
    const int fd = open(at("out.sfx").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The block's offset is passed as the place where the extension area ends, since the block
    // directly follows it.
    const ExtensionArea area = read_extension_area(fd, split_signed(read_file(at("out.sfx"))).block_offset);
    close(fd);
    ASSERT_EQ(area.state, ExtensionState::Present) << area.problem;
    std::string bytes = read_file(at("out.sfx"));
    const size_t command = bytes.find("./in/run.sh", area.start);
    // Also stops the test when the command is not found, because npos is larger than any offset.
    ASSERT_LT(command, area.end);
    // Turns "./in/run.sh" into "./Xn/run.sh". The length stays the same, so the area's layout is
    // untouched.
    bytes[command + 2] = 'X';
    // The records begin after the area's start mark and four further bytes. Taking the fixed
    // overhead from the whole area leaves their length, and the CRC follows right behind them.
    const size_t records = area.start + format::kExtensionMarkSize + 4;
    const size_t length = area.end - area.start - format::kExtensionOverhead;
    const uint32_t crc = crc32Of(reinterpret_cast<const uint8_t*>(bytes.data() + records), length);
    // Stores the CRC with its high byte first: 0x11223344 becomes 11 22 33 44.
    for (int i = 0; i < 4; ++i) bytes[records + length + i] = char(uint8_t(crc >> (24 - 8 * i)));
    write_file(at("out.sfx"), bytes, 0755);
    EXPECT_EQ(run({"list", "-v", "out.sfx"}).exit_code, 0);  // the area checks
    EXPECT_NE(run({"list", "-v", "out.sfx"}).out.find("command after extraction: ./Xn/run.sh"), std::string::npos);
    // out.sfx.minisig still belongs to the unchanged file, so minisign must now refuse, and the
    // embedded signature must fail as well.
    EXPECT_NE(minisign({"-Vm", "out.sfx", "-p", "me.pub"}).exit_code, 0);
    const ProcessResult changed = run({"verify", "-p", "me.pub", "out.sfx"});
    EXPECT_EQ(changed.exit_code, 1);
    EXPECT_NE(changed.err.find("BAD signature"), std::string::npos) << changed.err;

    // An existing .minisig is kept without -f; --minisig needs --sign.
    const ProcessResult again = run({"create", "-q", "--sign", "me.key", "--minisig", "new.sfx", "in"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    write_file(at("other.sfx.minisig"), "mine\n");
    const ProcessResult kept = run({"create", "-q", "--sign", "me.key", "--minisig", "other.sfx", "in"});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(kept.err, "zavex: other.sfx.minisig: already exists (use -f to replace it)\n");
    // The refusal over the .minisig file must also leave no archive, or the new archive would
    // stand beside a signature that is not its own.
    EXPECT_FALSE(file_exists(at("other.sfx")));
    EXPECT_EQ(read_file(at("other.sfx.minisig")), "mine\n");
    // Exit code 2 marks wrong usage, as for --comment without --sign.
    EXPECT_EQ(run({"create", "--minisig", "x.sfx", "in"}).exit_code, 2);
}

}  // namespace
}  // namespace zavex::test
