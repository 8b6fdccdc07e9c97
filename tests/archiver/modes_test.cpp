// Permissions through an archive: zavex create marks executable and private
// files in the attribute word, and both extractors give them back, never
// more open than they were and never more open than the umask allows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "archive_format.h"
#include "archiver_fixture.h"
#include "crc32.h"
#include "file_stamp.h"
#include "input_tree.h"
#include "member_encoder.h"
#include "trailer_writer.h"

namespace zavex::test {
namespace {

// Under 0111 a file is made without the execute bits that the attribute
// word then adds: the extractors set the mode after making the file.
struct ModeCase {
    // Permission bits given to the file before create packs it. The fields below hold what
    // extraction must give back under umask 022, 077 and 0111.
    mode_t packed;
    mode_t under_022;
    mode_t under_077;
    mode_t under_111;
};

// Three facts survive packing: executable, closed to others, and read-only. 0750 is executable and
// closed to others, so its group bits are lost and it comes back as 0700 under all three umasks.
// 0755 under umask 0111 starts from 0666 and gains an execute bit beside each read bit, which
// makes 0777.
const ModeCase kModes[] = {
    {0755, 0755, 0700, 0777}, {0750, 0700, 0700, 0700}, {0700, 0700, 0700, 0700},
    {0644, 0644, 0600, 0666}, {0640, 0600, 0600, 0600}, {0600, 0600, 0600, 0600},
    {0555, 0555, 0500, 0555}, {0444, 0444, 0400, 0444}, {0400, 0400, 0400, 0400},
};

// Four digits with leading zeros, so that failures print modes in the usual form. The text also
// becomes part of file and folder names, such as f0755 and run-0022.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

// A path that stat cannot read gives a value whose octal text is longer than four digits, so it
// matches no expected mode and the comparison fails.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask for the life of the object; child processes inherit it.
struct ScopedUmask {
    // umask sets the new mask and returns the previous one, which the destructor needs to put
    // back.
    explicit ScopedUmask(mode_t mask) : old(umask(mask)) {}
    ~ScopedUmask() { umask(old); }
    mode_t old;
};

// The second argument is the mode a plain new file gets: 0666 less the umask, so 0644, 0600 and,
// because 0111 has no bit in common with 0666, 0666 unchanged.
TEST(ModeRule, AttributeWordOfEveryModeGivesTheTableUnderBothUmasks) {
    for (const ModeCase& c : kModes) {
        const uint8_t attrib = attrib_for_mode(c.packed);
        EXPECT_EQ(octal(extracted_mode(attrib, 0644)), octal(c.under_022)) << octal(c.packed);
        EXPECT_EQ(octal(extracted_mode(attrib, 0600)), octal(c.under_077)) << octal(c.packed);
        EXPECT_EQ(octal(extracted_mode(attrib, 0666)), octal(c.under_111)) << octal(c.packed);
    }
}

// Read-only clears the write bits of owner, group and others alike: 0x21 on base 0664 gives 0444.
// Without it the base mode passes through unchanged.
TEST(ModeRule, WordsWithoutModeBitsMapReadOnlyAlone) {
    struct {
        uint32_t attrib;
        mode_t base, expected;
    } cases[] = {
        {0x20, 0644, 0644}, {0x00, 0600, 0600}, {0x01, 0644, 0444}, {0x21, 0664, 0444},
        {0x02, 0644, 0644},  // hidden, system and the rest have no meaning here
        {0x04, 0644, 0644}, {0x10, 0644, 0644},
    };
    for (const auto& c : cases)
        EXPECT_EQ(octal(extracted_mode(c.attrib, c.base)), octal(c.expected)) << "attrib " << c.attrib;
}

// An execute bit sets 0x80 even when only group or others have it. 0x40 needs others to have no
// permission at all, so 0640 gives 0x60 but 0604 stays 0x20, and 0601 gets 0x80 without 0x40.
TEST(ModeRule, CreateMarksExecutableAndPrivateFiles) {
    struct {
        mode_t mode;
        uint8_t attrib;
    } cases[] = {
        {0644, 0x20}, {0444, 0x01}, {0755, 0xA0}, {0700, 0xE0}, {0640, 0x60},
        {0400, 0x41}, {0555, 0x81}, {0604, 0x20}, {0610, 0xE0}, {0601, 0xA0},
    };
    for (const auto& c : cases) EXPECT_EQ(int(attrib_for_mode(c.mode)), int(c.attrib)) << octal(c.mode);
}

class ModesTest : public ArchiverTest {
protected:
    void make_tree() {
        for (const ModeCase& c : kModes) put("in/f" + octal(c.packed), "mode " + octal(c.packed) + "\n", c.packed);
    }
    // Runs both extractors under `mask` into run-MASK and x-MASK.
    void extract_both(mode_t mask, const std::string& archive) {
        // Must come before the folder is made and the children start, since both take the mask in
        // force at that moment. A failed ASSERT below returns early and still restores the old
        // mask.
        const ScopedUmask scoped(mask);
        // The archive program unpacks into its working directory, so that folder has to exist
        // first; zavex extract is given its target with -d.
        make_dirs(at("run-" + octal(mask)));
        const ProcessResult ran = run_archive(at(archive), at("run-" + octal(mask)));
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        const ProcessResult got = run({"extract", archive, "-d", "x-" + octal(mask)});
        ASSERT_EQ(got.exit_code, 0) << got.err;
    }
};

// An archive without the metadata record (made before it, or elsewhere)
// gives the table from the attribute word; with the record every file gets
// its packed mode less the umask.
TEST_F(ModesTest, BothExtractorsGiveTheTableUnderUmask022And077And111) {
    make_tree();
    ASSERT_EQ(run({"create", "out.sfx", "in"}).exit_code, 0);
    write_file(at("old.sfx"), without_extension_area(read_file(at("out.sfx"))), 0755);
    for (const bool with_record : {false, true}) {
        for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0111)}) {
            std::filesystem::remove_all(at("run-" + octal(mask)));
            std::filesystem::remove_all(at("x-" + octal(mask)));
            extract_both(mask, with_record ? "out.sfx" : "old.sfx");
            for (const ModeCase& c : kModes) {
                const std::string name = "/in/f" + octal(c.packed);
                const mode_t expected = with_record ? c.packed & ~mask
                                        : mask == 022 ? c.under_022
                                        : mask == 077 ? c.under_077
                                                      : c.under_111;
                SCOPED_TRACE(std::string(with_record ? "with" : "without") + " the record, umask " + octal(mask) + name);
                EXPECT_EQ(octal(mode_of(at("run-" + octal(mask) + name))), octal(expected)) << "archive program";
                EXPECT_EQ(octal(mode_of(at("x-" + octal(mask) + name))), octal(expected)) << "zavex extract";
            }
        }
    }
}

TEST_F(ModesTest, ExtractedScriptRuns) {
    put("in/run.sh", "#!/bin/sh\necho script ran\n", 0755);
    ASSERT_EQ(run({"create", "out.sfx", "in"}).exit_code, 0);
    extract_both(022, "out.sfx");
    // Starting the file directly, without naming a shell, succeeds only if extraction restored its
    // execute bit.
    for (const std::string dir : {"run-0022", "x-0022"}) {
        const ProcessResult r = run_process({at(dir + "/in/run.sh")});
        EXPECT_EQ(r.exit_code, 0) << dir << ": " << r.err;
        EXPECT_EQ(r.out, "script ran\n") << dir;
    }
}

TEST_F(ModesTest, ListVerboseShowsTheModeExtractionGives) {
    make_tree();
    ASSERT_EQ(run({"create", "out.sfx", "in"}).exit_code, 0);
    // The listed modes depend on the umask that the list command inherits, so it is fixed at 022
    // before the command runs.
    const ScopedUmask scoped(022);
    const ProcessResult listed = run({"list", "-v", "out.sfx"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(0, 21), "Mode       Unc. Size ") << listed.out;
    for (const char* line : {"-rwxr-xr-x ", "-rwx------ ", "-rw-r--r-- ", "-r-xr-xr-x ", "-r-------- "})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in\n" << listed.out;
    EXPECT_EQ(run({"list", "out.sfx"}).out.find("-rw"), std::string::npos);
}

// An archive from a tool that knows nothing of the mode bits 0x40 and 0x80: the archive
// bit alone, read-only, and neither.
TEST_F(ModesTest, ArchiveWithoutModeBitsExtractsWithUmaskModes) {
    const std::pair<std::string, uint8_t> members[] = {{"plain", 0x20}, {"ro", 0x01}, {"ro-arch", 0x21}, {"none", 0x00}};
    std::vector<MemberRecord> records;
    std::vector<std::string> streams;
    for (const auto& [name, attrib] : members) {
        const std::string body = name + "\n";
        MemberRecord r;
        r.name = name;
        streams.push_back(string_of(compressBuffer(bytes_of(body))));
        r.uncompressed_size = uint32_t(body.size());
        r.compressed_size = uint32_t(streams.back().size());
        r.date = format::pack_date(2003, 11, 2);
        r.attrib = attrib;
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        records.push_back(r);
    }
    // The program goes in front of the hand-built trailer and the file is made executable, so that
    // run_archive can start it as well as zavex extract reading it.
    put("old.sfx", read_file(built_program("zavex-sfx")) + build_trailer(records, streams, {}, 0), 0755);
    extract_both(022, "old.sfx");
    const std::map<std::string, mode_t> expected = {{"plain", 0644}, {"ro", 0444}, {"ro-arch", 0444}, {"none", 0644}};
    for (const auto& [name, mode] : expected) {
        EXPECT_EQ(octal(mode_of(at("run-0022/" + name))), octal(mode)) << name;
        EXPECT_EQ(octal(mode_of(at("x-0022/" + name))), octal(mode)) << name;
    }
}

}  // namespace
}  // namespace zavex::test

namespace zavex::test {
namespace {

// A modification time with nanoseconds.
struct ExactTime {
    time_t seconds;
    long nanoseconds;
};

void set_exact_time(const std::string& path, ExactTime t) {
    const struct timespec times[2] = {{t.seconds, t.nanoseconds}, {t.seconds, t.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

ExactTime exact_time_of(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {-1, -1};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// What the tree holds: files and folders with their modes (folders marked
// with a trailing "/") and times, each its own.
struct TreeEntry {
    std::string path;
    mode_t mode;
    ExactTime time;
};

const TreeEntry kTree[] = {
    {"in/", 0755, {981173106, 1}},
    {"in/f640", 0640, {981173107, 123456789}},
    {"in/f750", 0750, {981173108, 999999999}},
    {"in/f664", 0664, {1700000000, 500000000}},
    {"in/team/", 02775, {1600000000, 42}},
    {"in/team/notes", 0664, {1600000001, 7}},
    {"in/private/", 0700, {1500000000, 250000000}},
    {"in/private/key.txt", 0644, {1500000001, 1}},
    {"in/outer/", 0751, {1400000000, 3}},  // holds only a folder
    {"in/outer/inner/", 0705, {1400000001, 4}},
    {"in/outer/inner/deep.txt", 0604, {1400000002, 5}},
    {"in/before-1970", 0644, {-86400 * 365 - 1, 999}},
};

class MetadataTest : public ArchiverTest {
protected:
    // Files first, then the folders' modes and times, deepest first, so
    // that nothing made afterwards changes a folder's time.
    void make_tree() {
        for (const TreeEntry& e : kTree)
            if (e.path.back() == '/') make_dirs(at(e.path));
            else put(e.path, "contents of " + e.path + "\n", e.mode);
        for (auto e = std::rbegin(kTree); e != std::rend(kTree); ++e) {
            ASSERT_EQ(chmod(at(e->path).c_str(), e->mode), 0);
            set_exact_time(at(e->path), e->time);
        }
    }

    // Runs the archive program, or zavex extract, into `dir` under `mask`,
    // as this process's user or as "nobody".
    ProcessResult extract(bool archive_program, const std::string& dir, mode_t mask, bool unprivileged) {
        const ScopedUmask scoped(mask);
        ProcessOptions options;
        options.env = {kZone};
        options.unprivileged = unprivileged;
        options.cwd = dir;
        if (!archive_program) return run_process({built_program("zavex"), "extract", at("out.sfx"), "-d", dir}, options);
        options.stdin_data = "y";
        return run_process({at("out.sfx")}, options);
    }
};

TEST_F(MetadataTest, ModesAndExactTimesThroughBothProgramsUnderEachUmask) {
    make_tree();
    ASSERT_EQ(run({"create", "out.sfx", "in"}).exit_code, 0);
    ASSERT_EQ(chmod(home.path.c_str(), 0755), 0);  // the unprivileged runs read the archive
    const bool root = geteuid() == 0;
    for (const bool as_root : {true, false}) {
        if (as_root && !root) {
            std::printf("[  SKIPPED ] the runs as root: the tests do not run as root here\n");
            continue;
        }
        for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
            for (const bool archive_program : {true, false}) {
                const std::string who = std::string(archive_program ? "archive program" : "zavex extract") +
                                        (as_root ? " as root" : " as a user") + ", umask " + octal(mask);
                SCOPED_TRACE(who);
                const std::string dir = at("x");
                std::filesystem::remove_all(dir);
                make_dirs(dir);
                ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
                const ProcessResult r = extract(archive_program, dir, mask, as_root ? false : root);
                ASSERT_EQ(r.exit_code, 0) << r.err;
                struct stat st;
                ASSERT_EQ(stat((dir + "/in/f640").c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, as_root ? 0u : geteuid() == 0 ? 65534u : geteuid());
                for (const TreeEntry& e : kTree) {
                    const std::string path = dir + "/" + e.path;
                    EXPECT_EQ(octal(mode_of(path)), octal(e.mode & 0777 & ~mask)) << e.path;
                    const ExactTime t = exact_time_of(path);
                    EXPECT_EQ(t.seconds, e.time.seconds) << e.path;
                    EXPECT_EQ(t.nanoseconds, e.time.nanoseconds) << e.path;
                }
            }
        }
    }

    // -u compares the stored time to the nanosecond: a file as extracted is
    // not older; one a nanosecond older is replaced, by both programs.
    for (const bool archive_program : {true, false}) {
        SCOPED_TRACE(archive_program ? "archive program -u" : "zavex extract -u");
        const ExactTime stored = kTree[1].time;  // in/f640
        set_exact_time(at("x/in/f640"), {stored.seconds, stored.nanoseconds - 1});
        const ExactTime later = {kTree[2].time.seconds + 1, 0};  // newer than in/f750's member
        set_exact_time(at("x/in/f750"), later);
        ProcessOptions options;
        options.env = {kZone};
        options.cwd = at("x");
        options.stdin_data = "y";
        const std::vector<std::string> argv = archive_program
                                                  ? std::vector<std::string>{at("out.sfx"), "-u", "-o"}
                                                  : std::vector<std::string>{built_program("zavex"), "extract", "-v",
                                                                             "-u", "-o", at("out.sfx"), "-d", at("x")};
        const ProcessResult r = run_process(argv, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(exact_time_of(at("x/in/f640")).nanoseconds, stored.nanoseconds);
        EXPECT_EQ(exact_time_of(at("x/in/f750")).seconds, later.seconds);  // kept
        if (!archive_program) {
            EXPECT_NE(r.err.find("1 member extracted"), std::string::npos) << r.err;
        }
    }
    std::filesystem::remove_all(at("x"));

    // zavex list -v shows the modes extraction gives under the umask.
    const ScopedUmask scoped(022);
    const ProcessResult listed = run({"list", "-v", "out.sfx"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (const char* line : {"-rw-r----- ", "-rwxr-x--- ", "-rw-r--r-- ", "-rw----r-- "})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in\n" << listed.out;
}

}  // namespace
}  // namespace zavex::test
