// A --target folder that does not exist yet appears whole or not at all: a
// damaged member, a member that cannot be written, a full disk, an interrupt
// or a kill leave no folder of that name and no partial tree (a kill leaves
// one temporary folder, which the next run names). An interrupt says how many
// members were written.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <stdexcept>

#include "extract_fixture.h"
#include "extraction.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

SfxMember link_to(const std::string& name, const std::string& target, uint16_t path_index) {
    SfxMember m = member(name, target, path_index);
    m.attrib = format::kAttribLink | format::kAttribArchive;
    return m;
}

// The names in `dir` that mark a temporary folder of a run for "app".
std::vector<std::string> partial_folders(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string("app") + kPartialMark, 0) == 0) names.push_back(name);
    }
    return names;
}

// Whether the run has written its second member ("b.bin") and is at the
// third: into a temporary folder beside "app" (arg: the working folder with
// "/" at its end), or into the working folder itself.
bool second_member_written(const void* arg) {
    const std::string& cwd = *static_cast<const std::string*>(arg);
    if (fs::exists(cwd + "b.bin")) return true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cwd, ec))
        if (entry.path().filename().string().find(kPartialMark) != std::string::npos &&
            fs::exists(entry.path() / "opt" / "b.bin", ec))
            return true;
    return false;
}

std::string counted(unsigned members) { return std::to_string(members) + (members == 1 ? " member" : " members"); }

class StagedTarget : public ExtractTest {
protected:
    // A release: a library with its version link, an empty folder, and a file.
    void add_release() {
        archive.paths = {"lib\\", "plugins\\"};
        archive.members = {member("libx.so.1.2", "code", 1), link_to("libx.so.1", "libx.so.1.2", 1),
                           member("run.sh", "#!/bin/sh\n")};
    }
    // Two quick members, then six that take a while to decode: one
    // incompressible stream under several names.
    void add_slow_members() {
        static const std::string data = string_of(random_bytes(4 << 20, 5));
        static const std::string stream = compress_member(data);
        archive.paths = {"opt\\"};
        archive.members = {member("a.bin", "quick a\n", 1), member("b.bin", "quick b\n", 1)};
        for (const char* name : {"c.bin", "d.bin", "e.bin", "f.bin", "g.bin", "h.bin"}) {
            SfxMember m = member(name, data, 1);
            m.stream = stream;
            archive.members.push_back(m);
        }
    }
    // A last member of the first one's name: its question waits for an
    // answer that never comes, so that an interrupt sent once the second
    // member is out always finds the run going. It comes while the slow
    // members are written, or, where the workers decoded them all before
    // the second was written (under load), at the question.
    static constexpr unsigned kBeforeTheQuestion = 8;
    void end_with_a_question() { archive.members.push_back(member("a.bin", "the later a\n", 1)); }
    const SfxMember& member_named(const std::string& name) const {
        for (const SfxMember& m : archive.members)
            if (m.name == name) return m;
        throw std::invalid_argument("no member " + name);
    }
    ProcessResult run(const std::vector<std::string>& args, const ProcessOptions& extra = {}) {
        ProcessOptions options = extra;
        options.cwd = cwd;
        std::vector<std::string> argv{sfx()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, options);
    }
    ProcessResult interrupted(const std::vector<std::string>& args, int signal) {
        ProcessOptions options;
        options.signal = signal;
        options.signal_when = second_member_written;
        options.signal_when_arg = &cwd_slash;
        options.stdin_stays_open = true;
        return run(args, options);
    }
    const std::string cwd_slash = cwd + "/";
};

TEST_F(StagedTarget, AppearsWholeWithItsLinksAndEmptyFoldersOnlyAfterASuccess) {
    add_release();
    ProcessResult r = run({"--yes", "--quiet", "--target", "app"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // (tree_of shows a link by the name it resolves to.)
    EXPECT_EQ(tree_of(cwd),
              (std::set<std::string>{"app/", "app/lib/", "app/lib/libx.so.1.2", "app/plugins/", "app/run.sh"}));
    EXPECT_TRUE(fs::is_symlink(at("app/lib/libx.so.1")));
    EXPECT_EQ(read_file(at("app/lib/libx.so.1")), "code");

    // Every failure that ends the run leaves nothing: a damaged member, one
    // that cannot be written (its folder's name is a file), a mask that
    // matched nothing; the parents it would have made included.
    struct Case {
        const char* what;
        std::function<void(SfxArchive&)> change;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"damaged member", [](SfxArchive& a) { a.members[2].wrong_crc = true; }, {}, 125},
        {"member not written", [](SfxArchive& a) { a.members.push_back(member("run.sh\\x", "x")); }, {},
         kExitMemberNotWritten},
        {"mask matched nothing", [](SfxArchive&) {}, {"nothing*"}, kExitNoMemberMatches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cwd);
        make_directory(cwd);
        add_release();
        c.change(archive);
        sfx_path.clear();
        std::vector<std::string> args{"--yes", "--target", "deep/er/app", "*", "-x", "*.none"};
        args.insert(args.begin() + 4, c.args.begin(), c.args.end());
        r = run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_TRUE(tree_of(cwd).empty()) << r.err;
    }
}

TEST_F(StagedTarget, AFullDiskLeavesNoFolder) {
    add_slow_members();
    ProcessOptions limited;
    limited.file_size_limit_bytes = 1 << 20;
    const ProcessResult r = run({"--yes", "--target", "app/opt"}, limited);
    EXPECT_EQ(r.exit_code, kExitWriteFailed) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(tree_of(cwd).empty());
}

TEST_F(StagedTarget, AnInterruptRemovesTheTemporaryFolderAndSaysWhatWasWritten) {
    add_slow_members();
    end_with_a_question();
    // What the run said before the line of the interrupt: nothing, or the
    // last member's question (`asked`), still waiting for its answer.
    const auto interrupt_line = [](const ProcessResult& r, const std::string& asked, unsigned* written) {
        const size_t line = r.err.rfind("Interrupted: ");
        if (line == std::string::npos) return std::string();
        *written = unsigned(std::stoul(r.err.substr(line + 13)));
        EXPECT_EQ(r.err.substr(0, line) + (*written == kBeforeTheQuestion ? "\n" : ""),
                  *written == kBeforeTheQuestion ? asked : "")
            << r.err;
        return r.err.substr(line);
    };
    unsigned written = 0;
    ProcessResult r = interrupted({"--yes", "--target", "app"}, SIGINT);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    EXPECT_TRUE(tree_of(cwd).empty());
    std::string said = interrupt_line(r, question("opt\\a.bin"), &written);
    EXPECT_EQ(said, "Interrupted: " + counted(written) + " written into the unfinished folder, which was removed\n")
        << r.err;
    EXPECT_GE(written, 2u);

    // Without a new target the members written stay, and the line counts them.
    r = interrupted({"--yes", "-j"}, SIGINT);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    said = interrupt_line(r, question("a.bin"), &written);
    EXPECT_EQ(said, "Interrupted: " + counted(written) + " written\n") << r.err;
    EXPECT_GE(written, 2u);
    // The first members in archive order, each whole, and nothing else.
    std::set<std::string> expected;
    for (unsigned i = 0; i < written && i < kBeforeTheQuestion; ++i) expected.insert(archive.members[i].name);
    EXPECT_EQ(tree_of(cwd), expected);
    for (const std::string& name : tree_of(cwd)) EXPECT_EQ(read_file(at(name)), member_named(name).data) << name;
}

TEST_F(StagedTarget, AKillLeavesOneTemporaryFolderThatTheNextRunNames) {
    add_slow_members();
    end_with_a_question();
    ProcessResult r = interrupted({"--yes", "--target", "app"}, SIGKILL);
    EXPECT_EQ(r.exit_code, 128 + SIGKILL);
    const std::vector<std::string> left = partial_folders(cwd);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(tree_of(cwd).count("app/"), 0u);
    EXPECT_EQ(left[0].size(), std::string("app").size() + std::string(kPartialMark).size() + 6);

    // The next run names it, leaves it to the user and succeeds.
    r = run({"--yes", "--quiet", "-o", "--target", "app"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, left[0] + ": left by a run that did not finish (remove it once no run is using it)\n");
    EXPECT_EQ(partial_folders(cwd), left);
    EXPECT_EQ(read_file(at("app/opt/h.bin")), archive.members[7].data);
    // So does every later run into the folder, until it is removed.
    r = run({"--yes", "--quiet", "-o", "--target", cwd + "/app/"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, cwd + "/" + left[0] + ": left by a run that did not finish (remove it once no run is using it)\n");
    fs::remove_all(at(left[0]));
    r = run({"--yes", "--quiet", "-o", "--target", "app"});
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zavex::test
