// zavex create refusing what it cannot do: nothing is written then, neither
// OUTPUT nor its temporary file beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "archiver_fixture.h"
#include "codec_definitions.h"

namespace zavex::test {
namespace {

// The members are public because the functions in LimitCase reach them through a plain
// CreateErrorsTest reference, which protected access would not allow even from inside a test body.
class CreateErrorsTest : public ArchiverTest {
public:
    // A sparse file: large, but it costs no disk.
    void sparse(const std::string& relative, off_t size) {
        // truncate needs a file that exists, so put makes it, and its folders, first.
        put(relative, "");
        // Growing a file this way leaves a hole that reads as zeros. A failed assertion here
        // returns from this helper, not from the test that called it.
        ASSERT_EQ(truncate(at(relative).c_str(), size), 0);
    }
};

TEST_F(CreateErrorsTest, ExistingOutputNeedsForce) {
    put("in/a.txt", "a\n");
    put("out.sfx", "precious");
    const ProcessResult refused = run({"create", "out.sfx", "in"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("out.sfx: already exists (use -f to replace it)"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(at("out.sfx")), "precious");

    ASSERT_EQ(run({"create", "-f", "out.sfx", "in"}).exit_code, 0);
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\a.txt"});
    struct stat st;
    ASSERT_EQ(stat(at("out.sfx").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u);  // runnable

    // An OUTPUT that lies among the inputs is not packed into itself.
    ASSERT_EQ(run({"create", "-f", "in/self.sfx", "in"}).exit_code, 0);
    // The second run is the one that matters: during the first, self.sfx did not exist yet when
    // the run began, while now it is a finished file inside the folder being packed.
    ASSERT_EQ(run({"create", "-f", "in/self.sfx", "in"}).exit_code, 0);
    EXPECT_EQ(stored_names("in/self.sfx"), std::vector<std::string>{"in\\a.txt"});
    EXPECT_EQ(names_in(at("in")), (std::vector<std::string>{"a.txt", "self.sfx"}));
}

// The temporary archive of a run that was killed is named by the next run
// that writes the same OUTPUT, and left where it is.
TEST_F(CreateErrorsTest, LeftoverOfAKilledRunIsNamedAndKept) {
    put("in/a.txt", "a\n");
    put("out.sfx.zavex-Ab12Cd", "half an archive");
    // Both names start with OUTPUT's name and ".zavex-", but this ending has five characters where
    // the other has six, so a check of the beginning alone would report it too.
    put("out.sfx.zavex-other", "not one of ours");
    const ProcessResult r = run({"create", "out.sfx", "in"});
    // A leftover is worth a message but is no error: the run still ends with 0.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("zavex: out.sfx.zavex-Ab12Cd: left by an earlier run that did not finish (not removed)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("zavex-other"), std::string::npos) << r.err;
    // The two older files remain, and this run's own temporary file is gone.
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "out.sfx", "out.sfx.zavex-Ab12Cd", "out.sfx.zavex-other"}));
    EXPECT_EQ(read_file(at("out.sfx.zavex-Ab12Cd")), "half an archive");
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\a.txt"});
}

// One limit and how to pass it. `options` go between "create" and OUTPUT, and `message` needs to
// be just a part of what zavex prints, so it can stop before details that vary.
struct LimitCase {
    const char* what;
    std::function<void(CreateErrorsTest&)> make;  // fills "in"
    std::vector<std::string> options;
    const char* message;
};

TEST_F(CreateErrorsTest, LimitsAreCheckedBeforeAnythingIsWritten) {
    const off_t GiB = off_t(1) << 30;
    const LimitCase cases[] = {
        {"65,535 files and a banner",
         [](CreateErrorsTest& t) {
             make_dirs(t.at("in"));
             // Each file is closed at once, since holding thousands open would exhaust the
             // descriptors. The count sits exactly on the limit, and the banner takes one more
             // place: 65535 + 1 = 65536.
             for (int i = 0; i < 65535; ++i) close(creat(t.at("in/" + std::to_string(i)).c_str(), 0644));
             t.put("banner", "hello\n");
         },
         {"--banner", "banner"},
         "too many files: 65536 (an archive holds at most 65535)"},
        {"a file of 4 GiB", [&](CreateErrorsTest& t) { t.sparse("in/huge", 4 * GiB); }, {},
         "in/huge: file of 4 GiB or more cannot be stored"},
        {"files far beyond 2 GiB together",
         [&](CreateErrorsTest& t) {
             // Each file is one byte below the size refused in the case before, so none fails
             // alone; the nine together come to 36 GiB less 9 bytes.
             for (int i = 0; i < 9; ++i) t.sparse("in/big" + std::to_string(i), 4 * GiB - 1);
         },
         {},
         "input far beyond what an archive can hold"},
        {"an extractor program of 2 GiB",
         [&](CreateErrorsTest& t) {
             t.put("in/a.txt", "a\n");
             // The program alone stays 32 bytes below 2 GiB, so it is the member and the
             // directories added to it that pass the limit.
             t.sparse("stub", 2 * GiB - 32);
         },
         {"--stub", "stub"},
         "the archive would reach 2 GiB, the most the format can address (the extractor program"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the files of one case would count in the next, and an earlier limit could
        // answer in place of the one meant.
        std::filesystem::remove_all(at("in"));
        make_dirs(at("out"));
        c.make(*this);
        std::vector<std::string> args{"create"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"out/out.sfx", "in"});
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // OUTPUT has a folder to itself, so an empty listing rules out the temporary file as well
        // as the archive.
        EXPECT_EQ(names_in(at("out")), std::vector<std::string>{});
    }
}

TEST_F(CreateErrorsTest, UsageErrors) {
    put("in/a.txt", "a\n");
    // The last set gives -b no value of its own, so the word that follows it on the command line
    // is "out.sfx".
    const std::vector<std::vector<std::string>> lines = {
        {"-b", "0"}, {"-b", "21"}, {"-r", "10"}, {"-T", "0"}, {"--threads=x"}, {"--frobnicate"}, {"-b"},
    };
    for (const std::vector<std::string>& options : lines) {
        std::vector<std::string> args{"create"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"out.sfx", "in"});
        const ProcessResult r = run(args);
        // Code 2 marks a command line that is wrong in itself; runs that fail over their files end
        // with 1.
        EXPECT_EQ(r.exit_code, 2) << options[0];
        EXPECT_NE(r.err.find("Try 'zavex --help'"), std::string::npos) << r.err;
    }
    // OUTPUT without an input is a usage error too, unlike an input that holds no files, which
    // ends with 1.
    EXPECT_EQ(run({"create", "out.sfx"}).exit_code, 2);
    EXPECT_EQ(names_in(home.path), std::vector<std::string>{"in"});
}

// The help text says what the defaults are and where --banner is read from.
TEST_F(CreateErrorsTest, HelpStatesTheDefaultsOfLinksAndBanner) {
    const ProcessResult help = run({"--help"});
    EXPECT_NE(help.out.find("store what symbolic links point to (default: store the links)\n"), std::string::npos)
        << help.out;
    // The line break and the indentation are part of the match, so wrapping this help entry
    // differently means changing the text here.
    EXPECT_NE(help.out.find("text shown before the archive asks to extract (FILE is\n"
                            "                            read from the current folder, not from -C)\n"),
              std::string::npos)
        << help.out;
}

// A file that cannot be read is named with the path tried and the reason;
// nothing is written.
TEST_F(CreateErrorsTest, FilesThatCannotBeReadAreNamedWithTheReason) {
    put("in/a.txt", "a\n");
    make_dirs(at("folder"));
    // A folder stands in for an unreadable file because reading it fails even for root, whom
    // permission bits would not stop. In the second case a.txt exists below "in" but not in the
    // current folder, which is what brings out the longer message.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"create", "--banner", "missing.txt", "out/o.sfx", "in"},
         "zavex: missing.txt: cannot read the banner file: No such file or directory\n"},
        {{"create", "-C", "in", "--banner", "a.txt", "out/o.sfx", "a.txt"},
         "zavex: a.txt: cannot read the banner file: No such file or directory (the banner is read from the "
         "current folder, not from -C)\n"},
        {{"create", "--banner", "folder", "out/o.sfx", "in"}, "zavex: folder: cannot read the banner file: it is a folder\n"},
        {{"create", "--stub", "folder", "out/o.sfx", "in"}, "zavex: folder: read failed: Is a directory\n"},
        {{"create", "--files-from", "folder", "out/o.sfx"}, "zavex: folder: read failed: Is a directory\n"},
        {{"create", "--sign", "folder", "out/o.sfx", "in"},
         "zavex: folder: cannot read the secret key: Is a directory\n"},
        {{"verify", "-p", "folder", "in/a.txt"}, "zavex: folder: cannot read the public key: Is a directory\n"},
        {{"list", "folder"}, "zavex: folder: Is a directory\n"},
        {{"test", "folder"}, "zavex: folder: Is a directory\n"},
        {{"extract", "folder", "-d", "out/x"}, "zavex: folder: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        // The folder must exist before each run, as names_in throws when it cannot open it.
        make_dirs(at("out"));
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        // The whole of the error output is compared, so a second message or a missing line end
        // fails the case.
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(names_in(at("out")), std::vector<std::string>{});
    }
}

// The help text and the option checks state the ranges the codec defines.
TEST_F(CreateErrorsTest, BlockSizeAndThresholdRangesAreTheCodecs) {
    // Builds the range as the help prints it, so that range(2, 5) gives "2-5". The numbers come
    // from the codec's constants, and a changed limit that the help does not follow shows up here.
    const auto range = [](int low, int high) { return std::to_string(low) + "-" + std::to_string(high); };
    const ProcessResult help = run({"--help"});
    EXPECT_NE(help.out.find("units of 100,000 bytes, " + range(kMinBlockSize100k, kMaxBlockSize100k)), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("byte-run threshold, " + range(kMinRunThreshold, kMaxRunThreshold)), std::string::npos)
        << help.out;
    put("in/a.txt", "a\n");
    const struct {
        const char* option;
        int value;
        int exit_code;
    } cases[] = {
        {"-b", kMinBlockSize100k, 0}, {"-b", kMaxBlockSize100k, 0}, {"-b", kMaxBlockSize100k + 1, 2},
        {"-r", kMinRunThreshold, 0},  {"-r", kMaxRunThreshold, 0},  {"-r", kMaxRunThreshold + 1, 2},
    };
    // For each option both ends of its range are accepted and the value one above is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.value));
        // An archive left by the case before would make create refuse for want of -f, with code 1
        // in place of the expected one.
        std::filesystem::remove(at("out.sfx"));
        const ProcessResult r = run({"create", c.option, std::to_string(c.value), "out.sfx", "in"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(std::filesystem::exists(at("out.sfx")), c.exit_code == 0);
    }
}

// A missing input stops the whole run, though "in" could have been packed. An input that exists
// but cannot be read is treated otherwise: it is left out and the archive is still written.
TEST_F(CreateErrorsTest, NothingToPackOrMissingInputs) {
    put("in/a.txt", "a\n");
    make_dirs(at("empty"));
    const struct {
        std::vector<std::string> inputs;
        const char* message;
    } cases[] = {
        {{"in", "missing"}, "missing: No such file or directory"},
        {{"empty"}, "nothing to pack"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"create", "out.sfx"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(at("out.sfx")));
    }
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"empty", "in"}));
}

// Run as root, zavex is started as an ordinary user so that a file can be
// unreadable to it.
TEST_F(CreateErrorsTest, UnreadableFilesAndFoldersAreLeftOut) {
    std::vector<std::string> argv;
    // Root reads files whatever their mode, so nothing would be left out. User and group 65534
    // with no further groups have no such right.
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The scratch folder belongs to root here, and the ordinary user has to create out.sfx in
        // it.
        chmod(home.path.c_str(), 0777);
    }
    put("in/a.txt", "a\n");
    put("in/secret.txt", "s\n", 0);
    put("in/closed/b.txt", "b\n");
    // The folder is closed after b.txt is in it, since an ordinary user could not write there
    // afterwards.
    chmod(at("in/closed").c_str(), 0);
    argv.insert(argv.end(), {built_program("zavex"), "create", "out.sfx", "in"});
    ProcessOptions options;
    options.cwd = home.path;
    const ProcessResult r = run_process(argv, options);
    // Opened again before the first assertion that can end the test, so that the folder can be
    // entered and emptied by whoever removes the tree.
    chmod(at("in/closed").c_str(), 0755);
    // The archive is written with what could be read, but the run fails.
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\a.txt"});
    EXPECT_NE(r.err.find("in/secret.txt: Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in/closed: Permission denied"), std::string::npos) << r.err;
    // The count is of what was refused, secret.txt and the folder "closed"; b.txt inside it is not
    // counted apart.
    const std::string last_line = "zavex: 2 inputs left out\n";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(r.err.size(), last_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last_line.size()), last_line);
}

}  // namespace
}  // namespace zavex::test

namespace zavex::test {
namespace {

// A full disk (here a file-size limit) while the archive is written: the
// message names the archive and the reason, and an OUTPUT that -f was to
// replace stays as it was, with no temporary file beside it.
TEST_F(CreateErrorsTest, FailedWriteNamesTheArchive) {
    // Random bytes do not compress, so the archive of these 2 MiB is sure to pass the 1 MiB limit
    // set below, which text might not.
    put("in/big.bin", string_of(random_bytes(2 << 20, 41)));
    // The order matters: the first round needs a folder without out.sfx, and the second puts one
    // there.
    for (const bool replacing : {false, true}) {
        if (replacing) put("out.sfx", "precious");
        ProcessOptions options;
        options.cwd = home.path;
        options.file_size_limit_bytes = 1 << 20;
        const ProcessResult r =
            run_process({built_program("zavex"), "create", "-q", "-f", "out.sfx", "in"}, options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "zavex: out.sfx: write failed: File too large\n");
        EXPECT_EQ(names_in(home.path), replacing ? (std::vector<std::string>{"in", "out.sfx"})
                                                 : std::vector<std::string>{"in"});
        if (replacing) {
            // The old contents would be lost if the archive were written straight into OUTPUT.
            EXPECT_EQ(read_file(at("out.sfx")), "precious");
        }
    }
}

}  // namespace
}  // namespace zavex::test
