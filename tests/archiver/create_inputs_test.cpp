// What zavex create takes in besides its PATH operands: names listed in a
// file or on standard input, SOURCE_DATE_EPOCH for reproducible archives;
// and what it tells about what it cannot store.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "archive_format.h"
#include "archiver_fixture.h"

namespace zavex::test {
namespace {

// The tests lay out small trees, let zavex create pack them and read the archive back, comparing
// stored names, paths, dates or whole files. Where a run should fail they look at the exit code
// and message instead, and make sure that no archive appeared. Runs that need SOURCE_DATE_EPOCH or
// a certain zone go through run_with_env. Lists on standard input go through zavex directly, since
// the fixture's run passes neither environment nor input.
class CreateInputsTest : public ArchiverTest {
protected:
    // zavex in the scratch folder with more environment entries.
    ProcessResult run_with_env(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const std::string& stdin_data = "") {
        std::vector<std::string> argv{built_program("zavex")};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.cwd = home.path;
        options.env = env;
        options.stdin_data = stdin_data;
        return run_process(argv, options);
    }
};

// An empty folder is a path that no member uses; folders that hold only
// folders are implied by them.
TEST_F(CreateInputsTest, EmptyFoldersAreStoredAsUnusedPathsAndCountsAreSingularOrPlural) {
    put("in/file.txt", "f\n");
    make_dirs(at("in/a/empty"));
    make_dirs(at("in/b/c"));
    make_dirs(at("lone"));
    const ProcessResult one = run({"create", "one.sfx", "in", "lone"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.err, "zavex: one.sfx: 1 file packed\n");
    const StoredArchive a = stored("one.sfx");
    ASSERT_EQ(a.members.size(), 1u);
    EXPECT_EQ(a.members[0].full_name(), "in\\file.txt");
    // Folders that hold only folders come last, for their modes and times.
    EXPECT_EQ(a.paths,
              (std::vector<std::string>{"in\\", "in\\a\\empty\\", "in\\b\\c\\", "lone\\", "in\\a\\", "in\\b\\"}));

    put("in/second.txt", "s\n");
    const ProcessResult two = run({"create", "-v", "two.sfx", "in/file.txt", "in/second.txt"});
    ASSERT_EQ(two.exit_code, 0) << two.err;
    EXPECT_NE(two.err.find("two.sfx: 2 files packed\n"), std::string::npos) << two.err;
    EXPECT_NE(two.err.find("adding: in/file.txt (2 bytes -> "), std::string::npos) << two.err;

    const ProcessResult quiet = run({"create", "-q", "three.sfx", "in", "lone"});
    ASSERT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CreateInputsTest, SourceDateEpochGivesTheSameBytesForOtherTimesAndZones) {
    const time_t epoch = kSomeTime;
    const std::string epoch_env = "SOURCE_DATE_EPOCH=" + std::to_string(epoch);
    // Writes the same three files again with other times and packs them in another zone. Names,
    // contents and modes stay the same, so only times and zone could change the archive.
    const auto make = [&](time_t later, const char* zone, const std::string& out) {
        put("in/new.txt", "new\n", 0644, later);
        put("in/sub/newer.txt", "newer\n", 0755, later + 3600);
        // 30 days and one second before the epoch is 2001-01-04 04:05:05. Times are stored in
        // steps of two seconds, so 04:05:04 is expected below.
        put("in/old.txt", "old\n", 0644, epoch - 86400 * 30 - 1);  // before the epoch: kept
        const ProcessResult r = run_with_env({"create", out, "in"}, {epoch_env, zone});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    };
    // The three archives lie beside "in", not in it, so a later run does not pack an earlier one.
    make(epoch + 1000, "TZ=ZVX-5", "a.sfx");
    make(epoch + 86400 * 500, "TZ=UTC", "b.sfx");
    make(epoch + 7, "TZ=ZVX+8", "c.sfx");
    const std::string a = read_file(at("a.sfx"));
    // Compared with EXPECT_TRUE so that a failure does not print two binary archives.
    EXPECT_TRUE(a == read_file(at("b.sfx"))) << "other times and zone, other bytes";
    EXPECT_TRUE(a == read_file(at("c.sfx"))) << "other times and zone, other bytes";

    // Stored as UTC: the epoch is 2001-02-03 04:05:06, kept to even seconds.
    const StoredArchive stored = read_stored(a);
    ASSERT_EQ(stored.members.size(), 3u);
    for (const StoredMember& m : stored.members) {
        const bool old = m.name == "old.txt";
        EXPECT_EQ(m.date, old ? format::pack_date(2001, 1, 4) : format::pack_date(2001, 2, 3)) << m.name;
        EXPECT_EQ(m.time, old ? format::pack_time(4, 5, 4) : format::pack_time(4, 5, 6)) << m.name;
    }

    // Without it the stored times follow the files.
    ASSERT_EQ(run({"create", "d.sfx", "in"}).exit_code, 0);
    // The files still have the times of the last round, epoch + 7 and epoch + 3607, and nothing
    // limits them to the epoch now.
    EXPECT_FALSE(read_file(at("d.sfx")) == a);
}

TEST_F(CreateInputsTest, MalformedSourceDateEpochIsRefused) {
    put("in/a.txt", "a\n");
    // A word, a sign, a fraction and an exponent are all refused: digits are the only form taken.
    for (const char* value : {"", "soon", "-5", "12.5", "1e9"}) {
        const ProcessResult r = run_with_env({"create", "out.sfx", "in"}, {std::string("SOURCE_DATE_EPOCH=") + value});
        EXPECT_EQ(r.exit_code, 1) << value;
        EXPECT_NE(r.err.find("SOURCE_DATE_EPOCH must be a whole number"), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(at("out.sfx"))) << value;
    }
}

TEST_F(CreateInputsTest, FilesFromAFileOrStandardInputWithNewlinesOrNuls) {
    put("in/a.txt", "a\n");
    put("in/sub/b.txt", "b\n");
    put("in/sub/c.txt", "c\n");
    put("other.txt", "o\n");
    // Built by count, because a string made from the literal "\0" would end before its first
    // character.
    const std::string nul(1, '\0');
    // The name in `what` is also the key under which the expected members are looked up below.
    struct Case {
        const char* what;
        std::string list;              // written to "list" unless it comes on standard input
        std::vector<std::string> args;
        bool on_stdin;
    } cases[] = {
        {"newlines", "in/a.txt\n\nin/sub\n", {"--files-from", "list"}, false},
        {"no last newline", "in/sub/c.txt\nin/a.txt", {"--files-from", "list"}, false},
        {"NULs", "in/a.txt" + nul + "in/sub" + nul, {"--files-from", "list", "--null"}, false},
        {"name with a newline", "in/a.txt" + nul + "in/odd\nname" + nul, {"--null", "--files-from=list"}, false},
        {"standard input", "in/a.txt\nin/sub/b.txt\n", {"--files-from", "-"}, true},
        {"standard input, NULs", "in/sub/b.txt" + nul + "in/a.txt", {"--files-from", "-", "--null"}, true},
    };
    // Only the case that names this file stores it. The others list "in/sub" or single files,
    // never the whole of "in".
    put("in/odd\nname", "odd\n");
    // Members follow the order of the list and are not sorted across it: "in/sub/c.txt" listed
    // before "in/a.txt" is stored before it. A folder in the list is replaced by its files, and
    // the blank line in the first case is skipped.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"newlines", {"in\\a.txt", "in\\sub\\b.txt", "in\\sub\\c.txt"}},
        {"no last newline", {"in\\sub\\c.txt", "in\\a.txt"}},
        {"NULs", {"in\\a.txt", "in\\sub\\b.txt", "in\\sub\\c.txt"}},
        {"name with a newline", {"in\\a.txt", "in\\odd\nname"}},
        {"standard input", {"in\\a.txt", "in\\sub\\b.txt"}},
        {"standard input, NULs", {"in\\sub\\b.txt", "in\\a.txt"}},
    };
    for (const Case& c : cases) {
        if (!c.on_stdin) put("list", c.list);
        // Every round writes the same out.sfx, so from the second one on it has to be replaced.
        std::vector<std::string> args = {"create", "-f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("out.sfx");
        const ProcessResult r = zavex(args, home.path, c.on_stdin ? c.list : "");
        ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        // A case without an entry in the table makes at() throw instead of passing unnoticed.
        EXPECT_EQ(stored_names("out.sfx"), expected.at(c.what)) << c.what;
    }
    // Operands come first, then the list.
    put("list", "in/a.txt\n");
    ASSERT_EQ(run({"create", "-f", "--files-from", "list", "out.sfx", "other.txt"}).exit_code, 0);
    EXPECT_EQ(stored_names("out.sfx"), (std::vector<std::string>{"other.txt", "in\\a.txt"}));
}

TEST_F(CreateInputsTest, FilesFromFailures) {
    put("in/a.txt", "a\n");
    // The length is given because the text would otherwise end at the NUL: 8 + 1 + 8 + 1 = 18
    // bytes.
    put("nul-list", std::string("in/a.txt\0in/b.txt\n", 18));
    put("empty-list", "\n\n");
    // The first name is good. One missing name further down must still stop the whole run.
    put("missing-list", "in/a.txt\nin/nowhere\n");
    // Code 1 is for lists that cannot be used, 2 for options or operands that do not go together.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--files-from", "absent", "out.sfx"}, 1, "absent: No such file or directory"},
        {{"--files-from", "nul-list", "out.sfx"}, 1, "nul-list: the list holds NUL bytes (use --null"},
        {{"--files-from", "empty-list", "out.sfx"}, 1, "nothing to pack"},
        {{"--files-from", "missing-list", "out.sfx"}, 1, "in/nowhere: No such file or directory"},
        {{"--null", "out.sfx", "in"}, 2, "--null goes with --files-from"},
        {{"out.sfx"}, 2, "create needs OUTPUT and at least one PATH"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // None of the cases uses -f or may create the archive, so it must be absent after each of
        // them.
        EXPECT_FALSE(file_exists(at("out.sfx"))) << c.message;
    }
}

}  // namespace
}  // namespace zavex::test

namespace zavex::test {
namespace {

enum class Change { Grows, Shrinks, InPlace };

// The change made to the input once zavex has read a megabyte of it (the
// read position of its descriptor in /proc/PID/fdinfo), made once.
struct ChangeAt {
    Change change;
    std::string file;  // absolute path of the input
    const int* pid;
    bool* made;
};

// The read position of `pid`'s descriptor on `file`, or -1.
long long read_position(int pid, const std::string& file) {
    const std::string proc = "/proc/" + std::to_string(pid);
    DIR* fds = opendir((proc + "/fd").c_str());
    if (!fds) return -1;
    long long position = -1;
    while (const dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = proc + "/fd/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target);
        if (n <= 0 || std::string(target, size_t(n)) != file) continue;
        const std::string info = read_file(proc + "/fdinfo/" + entry->d_name);
        const size_t at = info.find("pos:");
        if (at != std::string::npos) position = std::atoll(info.c_str() + at + 4);
    }
    closedir(fds);
    return position;
}

bool change_input(const void* arg) {
    const auto* c = static_cast<const ChangeAt*>(arg);
    if (read_position(*c->pid, c->file) < (1 << 20)) return false;
    const int fd = open(c->file.c_str(), O_WRONLY);
    const std::string bytes(4096, 'x');
    switch (c->change) {
        case Change::Grows: *c->made = pwrite(fd, bytes.data(), bytes.size(), lseek(fd, 0, SEEK_END)) > 0; break;
        case Change::Shrinks: *c->made = ftruncate(fd, 512 << 10) == 0; break;
        case Change::InPlace: *c->made = pwrite(fd, bytes.data(), bytes.size(), 0) > 0; break;
    }
    close(fd);
    return true;
}

// An input that grows, shrinks or is rewritten in place while zavex create
// reads it is stored as read and named; the archive is written, and the run
// ends with 1.
TEST_F(ArchiverTest, InputsThatChangeWhileRead) {
    const off_t size = off_t(192) << 20;  // sparse: read in a fraction of a second, at no cost on disk
    for (const Change change : {Change::Grows, Change::Shrinks, Change::InPlace}) {
        SCOPED_TRACE(int(change));
        std::filesystem::remove_all(at("in"));
        std::filesystem::remove(at("out.sfx"));
        put("in/other.txt", "stays as it is\n");
        put("in/big.bin", "");
        ASSERT_EQ(truncate(at("in/big.bin").c_str(), size), 0);
        int pid = 0;
        bool made = false;
        const ChangeAt what{change, at("in/big.bin"), &pid, &made};
        ProcessOptions options;
        options.cwd = home.path;
        options.child_pid = &pid;
        options.signal = SIGCONT;  // harmless: the change itself is the point
        options.signal_when = change_input;
        options.signal_when_arg = &what;
        const ProcessResult r = run_process({built_program("zavex"), "create", "-T", "3", "out.sfx", "in"}, options);
        ASSERT_TRUE(made) << "the input was read before it could be changed";
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("zavex: warning: in/big.bin: file changed as we read it\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("zavex: 1 input left out or changed while read\n"), std::string::npos) << r.err;
        // The archive is there and sound, the other input packed as it is.
        const StoredArchive a = stored("out.sfx");
        ASSERT_EQ(a.members.size(), 2u);
        EXPECT_EQ(a.members[0].full_name(), "in\\big.bin");
        if (change == Change::InPlace) {
            EXPECT_EQ(a.members[0].size, uint32_t(size));
        } else if (change == Change::Shrinks) {
            EXPECT_LT(a.members[0].size, uint32_t(size));
        }
        EXPECT_EQ(zavex({"test", "out.sfx"}, home.path).exit_code, 0);
        ASSERT_EQ(zavex({"extract", "-d", "x", "out.sfx", "in/other.txt"}, home.path).exit_code, 0);
        EXPECT_EQ(read_file(at("x/in/other.txt")), "stays as it is\n");
        std::filesystem::remove_all(at("x"));
    }
}

}  // namespace
}  // namespace zavex::test
