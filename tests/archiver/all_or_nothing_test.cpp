// What is checked before the first write: an archive whose bytes differ
// from its digest, and a destination with too little room, leave the disk
// exactly as it was, with the archive program and with zavex.
#include <filesystem>

#include "archiver_fixture.h"
#include "process.h"

namespace zavex::test {
namespace {

const char kDigestMismatch[] = "Damaged archive: its bytes differ from its digest; nothing was written\n";

class AllOrNothingTest : public ArchiverTest {
protected:
    void SetUp() override {
        put("in/a.txt", generated_text(30000, 1));
        put("in/sub/b.txt", generated_text(40000, 2));
        put("in/c.dat", std::string(1 << 20, 'z'));
        ASSERT_EQ(run({"create", "-q", "out.sfx", "in"}).exit_code, 0);
    }

    // The archive with one byte flipped in the middle of member `index`'s
    // stream; its extension area stays as it was.
    void damage_member(size_t index, const std::string& name) {
        std::string bytes = read_file(at("out.sfx"));
        const StoredMember m = read_stored(bytes).members.at(index);
        bytes[m.data_offset + m.compressed / 2] ^= 0x10;
        write_file(at(name), bytes, 0755);
    }

    ProcessResult run_program(const std::string& archive, const std::string& cwd,
                              const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {at(archive)};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions o;
        o.cwd = cwd;
        o.stdin_data = "y";
        o.env = {kZone};
        return run_process(argv, o);
    }
};

TEST_F(AllOrNothingTest, AByteChangedInAMemberWritesNothing) {
    damage_member(1, "bad.sfx");
    make_dirs(at("dest"));
    put("dest/in/a.txt", "an older a\n");
    const auto before = snapshot(at("dest"));

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-o"}, {"-s"}}) {
        SCOPED_TRACE(args.empty() ? "asked" : args[0]);
        const ProcessResult r = run_program("bad.sfx", at("dest"), args);
        EXPECT_EQ(r.exit_code, 125);
        EXPECT_EQ(r.err, kDigestMismatch);
        EXPECT_EQ(r.out, "");  // not even the banner and question
        EXPECT_EQ(snapshot(at("dest")), before);
    }

    const ProcessResult extracted = run({"extract", "-o", "bad.sfx", "-d", "dest"});
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_EQ(extracted.err, "zavex: bad.sfx: damaged archive: its bytes differ from its digest; nothing was written\n");
    EXPECT_EQ(snapshot(at("dest")), before);
    EXPECT_EQ(run({"extract", "bad.sfx", "-d", "new"}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(at("new")));
    const ProcessResult piped = run({"extract", "-p", "bad.sfx"});
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, "");

    const ProcessResult tested = run({"test", "bad.sfx"});
    EXPECT_EQ(tested.exit_code, 1);
    // test writes nothing in any case, so its line does not say so.
    EXPECT_EQ(tested.err.rfind("zavex: bad.sfx: damaged archive: its bytes differ from its digest\n", 0), 0u)
        << tested.err;
    EXPECT_NE(tested.err.find("in/c.dat: damaged"), std::string::npos) << tested.err;  // and which member

    // A --target folder is not even made; --check says it first, then names
    // the member, and ends as an extraction would.
    EXPECT_EQ(run_program("bad.sfx", at("dest"), {"--yes", "--target", at("new-target")}).exit_code, 125);
    EXPECT_FALSE(std::filesystem::exists(at("new-target")));
    const ProcessResult checked = run_program("bad.sfx", at("dest"), {"--check"});
    EXPECT_EQ(checked.exit_code, 125);
    EXPECT_EQ(checked.err.substr(0, sizeof kDigestMismatch - 1), kDigestMismatch);
    EXPECT_NE(checked.err.find("Damaged member: in\\c.dat\n"), std::string::npos) << checked.err;
    EXPECT_EQ(snapshot(at("dest")), before);

    // Listing writes nothing, so it lists.
    EXPECT_EQ(run({"list", "bad.sfx"}).exit_code, 0);
    EXPECT_EQ(run_program("bad.sfx", at("dest"), {"-l"}).exit_code, 0);

    // The same archive undamaged extracts whole.
    const ProcessResult good = run_program("out.sfx", at("dest"), {"-o"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(snapshot(at("dest/in")), snapshot(at("in")));
}

// A small file system of its own, mounted in a mount namespace of the run
// (as root, or in a user namespace where the system allows them), so that
// the test neither needs nor changes anything outside.
struct SmallFileSystem {
    static bool available() {
        return run_process({"/bin/sh", "-c", "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp'"}).exit_code == 0;
    }
    // Runs the shell `commands` in `dir` with a tmpfs of `size` mounted
    // there; the exit code is the last command's, and what is left in `dir`
    // is listed behind a marker line.
    static ProcessResult run(const std::string& dir, const std::string& size, const std::string& commands) {
        ProcessOptions o;
        o.stdin_data = "y";
        o.env = {kZone};
        return run_process({"/bin/sh", "-c", "exec unshare -rm sh -c \"$@\"", "sh",
                            "mount -t tmpfs -o size=$0 tmpfs \"$1\" || exit 99; cd \"$1\"; " + commands +
                                "; rc=$?; echo '--- left:'; find . -mindepth 1 | sort; exit $rc",
                            size, dir},
                           o);
    }
    static std::string left(const ProcessResult& r) {
        const size_t marker = r.out.find("--- left:\n");
        return marker == std::string::npos ? "(no listing)" : r.out.substr(marker + 10);
    }
};

TEST_F(AllOrNothingTest, TooLittleRoomWritesNothing) {
    if (!SmallFileSystem::available()) GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here";
    make_dirs(at("mnt"));
    const std::string program = at("out.sfx"), zavex = built_program("zavex");
    uint64_t needed = 0;  // whole 4 KB pages
    for (const auto& [name, file] : snapshot(at("in"))) needed += (file.data.size() + 4095) / 4096 * 4096;
    const std::string message = "the run writes " + std::to_string(needed) + " bytes, 524288 bytes are free";
    const std::string tree = "./in\n./in/a.txt\n./in/c.dat\n./in/sub\n./in/sub/b.txt\n";

    const ProcessResult by_program = SmallFileSystem::run(at("mnt"), "512k", program + " -o 2>&1 >/dev/null");
    EXPECT_EQ(by_program.exit_code, 74);
    EXPECT_EQ(by_program.out.substr(0, by_program.out.find("--- left:")), "Not enough free space: " + message + "\n");
    EXPECT_EQ(SmallFileSystem::left(by_program), "");

    const ProcessResult by_zavex = SmallFileSystem::run(at("mnt"), "512k", zavex + " extract -q " + program + " 2>&1");
    EXPECT_EQ(by_zavex.exit_code, 1);
    EXPECT_EQ(by_zavex.out.substr(0, by_zavex.out.find("--- left:")),
              "zavex: " + program + ": not enough free space: " + message + "\n");
    EXPECT_EQ(SmallFileSystem::left(by_zavex), "");

    // A new target folder is made, found too small, and removed again.
    const ProcessResult into_target = SmallFileSystem::run(
        at("mnt"), "512k", program + " --yes --target app >/dev/null 2>&1; echo $?; " + zavex + " extract -q " +
                               program + " -d new 2>/dev/null; echo $?");
    EXPECT_EQ(into_target.out.substr(0, into_target.out.find("--- left:")), "74\n1\n");
    EXPECT_EQ(SmallFileSystem::left(into_target), "");

    // It fits once; then replacing every file needs the room again (each
    // replacement is written beside its file), keeping them needs none.
    const ProcessResult again = SmallFileSystem::run(
        at("mnt"), "1200k",
        "echo y | " + program + " -o >/dev/null && echo once; echo y | " + program +
            " -o >/dev/null 2>&1; echo replaced $?; echo y | " + program + " -n >/dev/null; echo kept $?; cmp in/c.dat " +
            at("in/c.dat"));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.out.substr(0, again.out.find("--- left:")), "once\nreplaced 74\nkept 0\n");
    EXPECT_EQ(SmallFileSystem::left(again), tree);
}

// Members written ahead on many workers hold their files open, unnamed:
// when the file system runs out of inodes mid-run, the run ends with the
// same files, messages and code as on one processor.
TEST_F(AllOrNothingTest, RunningOutOfInodesEndsAsOnOneProcessor) {
    if (!SmallFileSystem::available()) GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here";
    for (int i = 0; i < 600; ++i)
        put("many/d" + std::to_string(i % 6) + "/f" + std::to_string(i), generated_text(40 + i % 300, uint32_t(i)));
    ASSERT_EQ(run({"create", "-q", "many.sfx", "many"}).exit_code, 0);
    make_dirs(at("mnt"));
    const std::string program = at("many.sfx");
    const auto run_on = [&](const std::string& cpus) {
        return SmallFileSystem::run(at("mnt"), "8m,nr_inodes=250", cpus + program + " -o 2>&1 >/dev/null");
    };
    const ProcessResult one = run_on("taskset -c 0 ");
    EXPECT_EQ(one.exit_code, 73) << one.out.substr(0, 400);
    EXPECT_NE(SmallFileSystem::left(one), "");
    for (int round = 0; round < 3; ++round) {
        const ProcessResult every = run_on("");
        EXPECT_EQ(every.exit_code, one.exit_code);
        EXPECT_EQ(every.out, one.out);  // the messages, then what is left
    }
}

// Thousands of tiny members through the archive program on every processor:
// each is written whole, under its name, with nothing left beside it.
TEST_F(AllOrNothingTest, ThousandsOfTinyFilesOnEveryProcessor) {
    for (int i = 0; i < 4000; ++i)
        put("tiny/d" + std::to_string(i % 40) + "/f" + std::to_string(i), generated_text(1 + i % 200, uint32_t(i)));
    ASSERT_EQ(run({"create", "-q", "tiny.sfx", "tiny"}).exit_code, 0);
    const auto expected = snapshot(at("tiny"));
    for (int round = 0; round < 3; ++round) {
        const std::string dest = at("dest" + std::to_string(round));
        make_dirs(dest);
        const ProcessResult r = run_program("tiny.sfx", dest, {"--yes", "--quiet"});
        EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 400);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(dest + "/tiny"), expected);
        EXPECT_EQ(snapshot(dest).size(), expected.size());  // nothing beside the tree
    }
}

}  // namespace
}  // namespace zavex::test
