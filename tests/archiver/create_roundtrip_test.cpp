// zavex create, then the archive run as a program and zavex extract: the
// files come back with their bytes, times and read-only mode.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "archive_format.h"
#include "archiver_fixture.h"
#include "trailer_layout.h"

namespace zavex::test {
namespace {

const std::string kBanner = "Test archive of the zavex suite.\n";
const std::string kAcute = "\xc3\xa9";  // UTF-8 e-acute
// A lone 0xe9 opens a multi-byte sequence in UTF-8, and here it ends a file name with nothing to
// follow it, so the name survives only if it is handled as raw bytes from create through to both
// ways of unpacking.
const std::string kLatin1 = "\xe9";     // the same letter in Latin-1: not UTF-8

class RoundTripTest : public ArchiverTest {
protected:
    // Nested folders, empty files, spaces and non-ASCII bytes in names,
    // read-only files; every time on an even second, one near midnight.
    void make_tree() {
        // kSomeTime is 2001-02-03 04:05:06 UTC, so this adds up to 22:05:08 on the same day. A
        // zone a few hours to the east moves it to the next date, which the test of stored times
        // relies on.
        put("in/top.txt", generated_text(20000, 1), 0644, kSomeTime + 18 * 3600 + 2);
        put("in/a/b/c/deep.bin", string_of(random_bytes(50000, 2)), 0644, kSomeTime - 86400 * 400);
        put("in/a/b/empty2", "", 0644);
        // 0464 denies writing to the owner but grants it to the group. The file is expected to be
        // stored with the plain 0x20 attribute, not as read-only, and yet to come back read-only
        // once the umask has taken the group's write bit.
        put("in/a/empty", "", 0464, kSomeTime + 10);
        put("in/with space/name with space.txt", "spaced\n", 0644, kSomeTime + 20);
        put("in/" + kAcute + "t" + kAcute + "/caf" + kLatin1, "bytes\n", 0644, kSomeTime + 30);
        put("in/ro.txt", "read only\n", 0444, kSomeTime + 40);
        put("in/a/ro-empty", "", 0440, kSomeTime + 50);
        put("banner.txt", kBanner);
    }
};

TEST_F(RoundTripTest, ArchiveProgramAndExtractGiveBackTheTree) {
    make_tree();
    const ProcessResult made = run({"create", "--banner", "banner.txt", "out.sfx", "in"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto expected = snapshot(at("in"));
    // The key is the path below the folder given to snapshot. A wrong key would make operator[]
    // add an entry of its own, and both comparisons below would fail.
    expected["a/empty"].read_only = true;  // 0464 less the umask 022: 0444

    make_dirs(at("run"));
    const ProcessResult ran = run_archive(at("out.sfx"), at("run"));
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out.substr(0, kBanner.size()), kBanner);
    EXPECT_NE(ran.out.find("8 Files to De-archive"), std::string::npos) << ran.out;
    EXPECT_EQ(names_in(at("run")), std::vector<std::string>{"in"});  // the banner is shown, not written
    EXPECT_EQ(snapshot(at("run/in")), expected);

    // Neither x/new/folder nor its parents exist yet, so this also expects extract to create the
    // whole chain.
    const ProcessResult got = run({"extract", "out.sfx", "-d", "x/new/folder"});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(names_in(at("x/new/folder")), std::vector<std::string>{"in"});
    EXPECT_EQ(snapshot(at("x/new/folder/in")), expected);
}

TEST_F(RoundTripTest, StoredNamesPathsTimesAndAttributes) {
    make_tree();
    ASSERT_EQ(run({"create", "--banner", "banner.txt", "out.sfx", "in"}).exit_code, 0);
    const StoredArchive a = stored("out.sfx");
    EXPECT_EQ(a.banner, 1u);
    // The banner comes first although an option named it; the files follow in byte order of their
    // paths, which is why the name starting with 0xc3 stands behind "with space".
    const std::vector<std::string> names = {
        "banner.txt",         "in\\a\\b\\c\\deep.bin", "in\\a\\b\\empty2",
        "in\\a\\empty",       "in\\a\\ro-empty",       "in\\ro.txt",
        "in\\top.txt",        "in\\with space\\name with space.txt",
        "in\\" + kAcute + "t" + kAcute + "\\caf" + kLatin1};
    EXPECT_EQ(stored_names("out.sfx"), names);
    // Folders are listed in the order in which the members first need them: deep.bin brings c,
    // empty2 brings b, empty brings a and ro.txt brings in. banner.txt lies in no folder and adds
    // none.
    const std::vector<std::string> paths = {"in\\a\\b\\c\\", "in\\a\\b\\", "in\\a\\", "in\\", "in\\with space\\",
                                            "in\\" + kAcute + "t" + kAcute + "\\"};
    EXPECT_EQ(a.paths, paths);

    // ro-empty (0440) is also private: others have no permission.
    const std::map<std::string, uint8_t> special = {{"ro.txt", 0x01}, {"ro-empty", 0x41}};
    // The lookup goes by bare file name, which works because no two of these members share one.
    // Read-only members carry 0x01 without 0x20, and 0x41 is 0x01 plus 0x40, the private bit.
    for (const StoredMember& m : a.members) {
        const auto it = special.find(m.name);
        EXPECT_EQ(m.attrib, it == special.end() ? 0x20 : it->second) << m.full_name();
    }
    // Local time five hours east of UTC: 22:05:08 UTC is 03:05:08 the next day.
    const StoredMember& top = a.members[6];
    EXPECT_EQ(top.date, format::pack_date(2001, 2, 4));
    EXPECT_EQ(top.time, format::pack_time(3, 5, 8));
    const ProcessResult listed = run({"list", "out.sfx"});
    EXPECT_NE(listed.out.find("02/04/2001 03:05 in/top.txt"), std::string::npos) << listed.out;
}

TEST_F(RoundTripTest, CorpusThroughProgramAndExtract) {
    ZAVEX_REQUIRE_CORPUS();
    const std::string corpus = corpus_dir();
    // Splits the corpus path into a base folder for -C and the last component to pack:
    // /data/corpus gives /data and corpus, so stored names begin with the short folder name.
    const size_t slash = corpus.find_last_of('/');
    ASSERT_EQ(run({"create", "-C", corpus.substr(0, slash), "out.sfx", corpus.substr(slash + 1)}).exit_code, 0);
    EXPECT_EQ(run({"test", "out.sfx"}).exit_code, 0);
    make_dirs(at("run"));
    ASSERT_EQ(run_archive(at("out.sfx"), at("run")).exit_code, 0);
    ASSERT_EQ(run({"extract", "-q", "out.sfx", "-d", "x"}).exit_code, 0);
    for (const std::string& file : corpus_files()) {
        // Rebuilds the stored name from the absolute one: with the corpus at /data/corpus, the
        // file /data/corpus/a/b becomes corpus/a/b.
        const std::string name = corpus.substr(slash + 1) + file.substr(corpus.size());
        const std::string original = read_file(file);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(read_file(at("run/" + name)) == original) << name;
        EXPECT_TRUE(read_file(at("x/" + name)) == original) << name;
    }
}

// Several members of several blocks each, some compressed side by side and
// some with their blocks sorted in parallel.
TEST_F(RoundTripTest, SameBytesForEveryThreadCountAndEveryRun) {
    // With -b 1 a block holds at most about 100,000 bytes, so this file fills a dozen or so and
    // medium.txt about five.
    put("in/big.txt", generated_text(1200000, 3));
    put("in/medium.txt", generated_text(450000, 4));
    for (int i = 0; i < 5; ++i) put("in/small" + std::to_string(i), generated_text(size_t(1000 + 37000 * i), 10 + i));
    // Many batches of tiny members, more than there are threads.
    for (int i = 0; i < 300; ++i) put("in/tiny/t" + std::to_string(i), generated_text(size_t(500 + 9 * i), 50 + i));
    std::string first;
    // -T above the processors there are is capped by them.
    for (const char* threads : {"1", "2", "3", "2", "16", "64", "256"}) {
        const ProcessResult r = run({"create", "-f", "-b", "1", "-T", threads, "out.sfx", "in"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string bytes = read_file(at("out.sfx"));
        // The archive made with one thread becomes the reference for all later passes. "2" is in
        // the list twice, so a difference between two runs with the same count shows as well.
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "-T " << threads << " made other bytes";
    }
    EXPECT_GT(stored("out.sfx").members[0].compressed, 0u);
    ASSERT_EQ(run({"extract", "out.sfx", "-d", "x"}).exit_code, 0);
    EXPECT_EQ(snapshot(at("x/in")), snapshot(at("in")));
}

TEST_F(RoundTripTest, BaseFolderAndArgumentForms) {
    put("base/in/sub/f.txt", "f\n");
    put("base/g.txt", "g\n");
    // Both spellings of g.txt reduce to the same stored name, and f.txt is reached through in/sub/
    // and again through in. Each is stored once, at its first mention, and the repeats leave the
    // exit code at 0.
    const ProcessResult r = run({"create", "-C", "base", "out.sfx", "in/sub/", "./g.txt", "in/../g.txt", "in"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored_names("out.sfx"), (std::vector<std::string>{"in\\sub\\f.txt", "g.txt"}));
    EXPECT_NE(r.err.find("in/../g.txt: stored as \"g.txt\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("base/in/sub/f.txt: named twice, stored once"), std::string::npos) << r.err;
}

TEST_F(RoundTripTest, OutOfRangeYearsAreClampedWithAWarning) {
    put("in/old.txt", "old\n", 0644, 157766400);     // 1975-01-01
    put("in/late.txt", "late\n", 0644, 7258118400);  // 2200-01-01
    // The stored date has seven bits for the year, counted from 1980, so 1980 + 127 = 2107 is the
    // last one it can hold. Clamping only warns: the exit code stays 0.
    const ProcessResult r = run({"create", "out.sfx", "in"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("in/old.txt: date outside 1980-2107"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in/late.txt: date outside 1980-2107"), std::string::npos) << r.err;
    const StoredArchive a = stored("out.sfx");
    ASSERT_EQ(a.members.size(), 2u);
    EXPECT_EQ(a.members[0].date, format::pack_date(2107, 12, 31));  // late.txt
    EXPECT_EQ(a.members[1].date, format::pack_date(1980, 1, 1));
}

TEST_F(RoundTripTest, SymbolicLinksStoredAsLinksOrFollowed) {
    put("in/sub/f.txt", "f\n");
    put("in/target.txt", "target\n");
    ASSERT_EQ(symlink("target.txt", at("in/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub", at("in/dirlink").c_str()), 0);

    const ProcessResult kept = run({"create", "out.sfx", "in"});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    const StoredArchive a = stored("out.sfx");
    ASSERT_EQ(a.members.size(), 4u);
    EXPECT_EQ(a.members[0].full_name(), "in\\dirlink");
    EXPECT_EQ(a.members[1].full_name(), "in\\link.txt");
    for (int i : {0, 1}) {
        EXPECT_EQ(a.members[i].attrib, format::kAttribLink | format::kAttribArchive) << i;
        EXPECT_EQ(a.members[i].size, i == 0 ? 3u : 10u) << i;  // the target's length
    }
    EXPECT_EQ(a.members[2].attrib & format::kAttribLink, 0);
    EXPECT_EQ(kept.err.find("warning"), std::string::npos) << kept.err;  // both targets stay inside

    // With -L the link to a folder is walked like a folder, so f.txt is stored twice, under
    // dirlink and under sub, and no member is a link any more.
    const ProcessResult followed = run({"create", "-L", "followed.sfx", "in"});
    ASSERT_EQ(followed.exit_code, 0) << followed.err;
    EXPECT_EQ(stored_names("followed.sfx"), (std::vector<std::string>{"in\\dirlink\\f.txt", "in\\link.txt",
                                                                       "in\\sub\\f.txt", "in\\target.txt"}));
    ASSERT_EQ(run({"extract", "followed.sfx", "-d", "x"}).exit_code, 0);
    EXPECT_EQ(read_file(at("x/in/link.txt")), "target\n");
    struct stat st;
    // lstat is needed here, because stat would follow a link and report a regular file even if
    // extract had made a link.
    ASSERT_EQ(lstat(at("x/in/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // -L stores what the link points to
}

// Links that cannot be followed are reported and left out; the rest is packed.
TEST_F(RoundTripTest, FollowingLeavesOutBrokenLinksAndLoops) {
    put("in/sub/f.txt", "f\n");
    ASSERT_EQ(symlink("nowhere", at("in/broken").c_str()), 0);
    // From in/sub, ".." leads to the parent in/ and "." to in/sub itself. Following either one
    // would descend into the same folders without end.
    ASSERT_EQ(symlink("..", at("in/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", at("in/sub/here").c_str()), 0);
    const ProcessResult r = run({"create", "-L", "out.sfx", "in"});
    // Leaving out links that cannot be followed keeps the exit code at 0, unlike names the format
    // cannot hold, which make the run end with 1.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\sub\\f.txt"});
    for (const char* name : {"in/broken", "in/sub/up", "in/sub/here"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name << " not reported:\n" << r.err;
}

TEST_F(RoundTripTest, SpecialFilesAreLeftOut) {
    put("in/f.txt", "f\n");
    // Opening a FIFO for reading normally blocks until there is a writer, and here there is none,
    // so create has to go by the file type and not try to read it.
    ASSERT_EQ(mkfifo(at("in/fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = at("in/sock");
    // The comparison is strict because copy() below adds no NUL: the zeroed addr then leaves at
    // least one zero byte behind the path.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const ProcessResult r = run({"create", "out.sfx", "in"});
    close(sock);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\f.txt"});
    EXPECT_NE(r.err.find("in/fifo: special file left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in/sock: special file left out"), std::string::npos) << r.err;
}

// Destination names up to 256 characters are what the extractor writes.
TEST_F(RoundTripTest, NamesTheExtractorCannotWriteAreLeftOut) {
    const std::string folder = "L/" + std::string(200, 'd') + "/";  // stored as 203 characters
    // 203 + 53 = 256 characters, the longest name accepted; the next file comes to 203 + 54 = 257.
    put(folder + std::string(53, 'n'), "longest\n");
    put(folder + std::string(54, 'm'), "too long\n");
    // Stored names use the backslash to separate folders, so one inside a file name could not be
    // told from a folder.
    put("L/back\\slash", "b\n");
    const ProcessResult r = run({"create", "out.sfx", "L"});
    // Written with what the format holds, but the run fails: an installer
    // missing a file must not pass for a good one.
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("zavex: 2 inputs left out\n"), std::string::npos) << r.err;
    const std::vector<std::string> names = stored_names("out.sfx");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 256u);
    EXPECT_NE(r.err.find(std::string(54, 'm') + ": stored name longer than 256"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("back\\slash: name with \"\\\" cannot be stored"), std::string::npos) << r.err;
    make_dirs(at("run"));
    ASSERT_EQ(run_archive(at("out.sfx"), at("run")).exit_code, 0);
    EXPECT_EQ(read_file(at("run/" + folder + std::string(53, 'n'))), "longest\n");
}

TEST_F(RoundTripTest, VerboseQuietAndOwnStub) {
    put("in/a.txt", "a\n");
    put("in/b/c.txt", "c\n");
    const ProcessResult verbose = run({"create", "-v", "v.sfx", "in"});
    ASSERT_EQ(verbose.exit_code, 0);
    EXPECT_NE(verbose.err.find("adding: in/a.txt"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("adding: in/b/c.txt"), std::string::npos) << verbose.err;
    const ProcessResult quiet = run({"create", "-q", "q.sfx", "in"});
    ASSERT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");

    const std::string stub = "not a program, only leading bytes\n";
    // Plain text in place of a program shows that the stub is copied as it is, whatever it holds.
    // s.sfx cannot be run, so it is checked by reading it with zavex.
    put("stub", stub);
    ASSERT_EQ(run({"create", "--stub", "stub", "s.sfx", "in"}).exit_code, 0);
    EXPECT_EQ(read_file(at("s.sfx")).substr(0, stub.size()), stub);
    // The members start behind the stub and the extension area.
    const StoredArchive s_archive = stored("s.sfx");
    EXPECT_EQ(s_archive.start, stub.size() + plain_extension_area(s_archive.members.size(), s_archive.paths.size()));
    EXPECT_EQ(run({"test", "s.sfx"}).exit_code, 0);
}

}  // namespace
}  // namespace zavex::test
