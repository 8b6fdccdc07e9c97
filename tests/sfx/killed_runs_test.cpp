// A run killed outright (SIGKILL, no clean-up) never leaves a partial file
// under a member's name, and the next run writes the member whole and
// reports what the killed run left beside it, removing nothing it did not
// make; an interrupted run leaves the members written before it and nothing
// else. Through the archive program and zavex extract.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "extract_fixture.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

enum class Tool { Archive, Zavex };

const char* name_of(Tool tool) { return tool == Tool::Archive ? "archive program" : "zavex extract"; }

bool is_temporary(const std::string& name) { return name.rfind(".zavex-", 0) == 0; }

// Temporary files anywhere below `dir`, relative to it.
std::set<std::string> temporaries_below(const std::string& dir) {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
        if (is_temporary(entry.path().filename().string())) found.insert(fs::relative(entry.path(), dir).string());
    return found;
}

// For ProcessOptions::signal_when: at least `count` files are out below `dir`.
struct FilesOut {
    std::string dir;
    size_t count = 100;
};
bool many_members_out(const void* arg) {
    const auto* out = static_cast<const FilesOut*>(arg);
    std::error_code ec;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out->dir, ec))
        if (entry.is_regular_file(ec)) ++files;
    return files >= out->count;
}

class KilledRuns : public ExtractTest {
protected:
    ProcessResult run_tool(Tool tool, const std::vector<std::string>& args = {}, ProcessOptions options = {}) {
        std::vector<std::string> argv;
        if (tool == Tool::Archive) {
            argv = {sfx()};
            options.stdin_data = "y";
        } else {
            argv = {built_program("zavex"), "extract", sfx(), "-d", cwd};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        options.cwd = cwd;
        options.env = {"TZ=UTC"};
        return run_process(argv, options);
    }

    void fresh_folder() {
        fs::remove_all(cwd);
        make_directory(cwd);
    }
};

TEST_F(KilledRuns, InTheMiddleOfALargeMember) {
    const std::string big = string_of(random_bytes(8 << 20, 3));
    archive.members = {member("first.txt", "first\n"), member("big.bin", big), member("last.txt", "last\n")};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(name_of(tool)) + (replacing ? ", replacing" : ", new file"));
            fresh_folder();
            if (replacing) write_file(at("big.bin"), "old bytes");
            int pid = 0;
            const OutputWatch watch{&pid, cwd, 1 << 20};
            ProcessOptions kill;
            kill.signal = SIGKILL;
            kill.signal_when = output_has_grown;
            kill.signal_when_arg = &watch;
            kill.child_pid = &pid;
            const std::vector<std::string> overwrite = {"-o"};
            const ProcessResult killed = run_tool(tool, overwrite, kill);
            ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
            // What is there: the member before it, whole; no name holds part
            // of the big member. A new file was unnamed while written, so
            // nothing of it is left; a replacement leaves its temporary file
            // beside the old one.
            const std::set<std::string> left = temporaries_below(cwd);
            ASSERT_EQ(left.size(), replacing ? 1u : 0u);
            std::set<std::string> expected = {"first.txt"};
            if (replacing) expected.insert({"big.bin", *left.begin()});
            EXPECT_EQ(tree_of(cwd), expected);
            EXPECT_EQ(read_file(at("first.txt")), "first\n");
            if (replacing) {
                EXPECT_EQ(read_file(at("big.bin")), "old bytes");
            }
            const std::string half = replacing ? read_file(at(*left.begin())) : "";
            ASSERT_LT(half.size(), big.size());

            // The re-run (the default one for a new file) writes the big
            // member whole, says where the killed run's file is and leaves it
            // there.
            const ProcessResult again = run_tool(tool, replacing ? overwrite : std::vector<std::string>{});
            EXPECT_EQ(again.exit_code, 0) << again.err;
            for (const std::string& name : left)
                EXPECT_NE(again.err.find("big.bin: " + name +
                                         " beside it was left by an earlier run that did not finish (not removed)\n"),
                          std::string::npos)
                    << again.err;
            expected.insert({"big.bin", "last.txt"});
            EXPECT_EQ(tree_of(cwd), expected);
            EXPECT_EQ(read_file(at("big.bin")), big);
            EXPECT_EQ(read_file(at("last.txt")), "last\n");
            if (replacing) {
                EXPECT_EQ(read_file(at(*left.begin())), half);
            }
        }
    }
}

TEST_F(KilledRuns, AmongManySmallMembers) {
    archive.paths = {"a\\", "b\\"};
    for (int i = 0; i < 3000; ++i)
        archive.members.push_back(member("m" + std::to_string(i), "member " + std::to_string(i) + "\n",
                                         uint16_t(1 + i % 2)));
    const auto path_of = [&](const SfxMember& m) { return std::string(m.path_index == 1 ? "a/" : "b/") + m.name; };
    // Without the metadata record, and with it: the workers then name files
    // ahead too.
    for (const auto& [tool, stamped] : {std::pair{Tool::Archive, false}, {Tool::Zavex, false},
                                        {Tool::Archive, true}, {Tool::Zavex, true}}) {
        SCOPED_TRACE(std::string(name_of(tool)) + (stamped ? ", metadata record" : ""));
        archive.with_metadata = stamped;
        sfx_path.clear();
        fresh_folder();
        const FilesOut hundred{cwd};
        ProcessOptions kill;
        kill.signal = SIGKILL;
        kill.signal_when = many_members_out;
        kill.signal_when_arg = &hundred;
        const ProcessResult killed = run_tool(tool, {}, kill);
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
        // Every name of a member that is there holds the whole member.
        size_t out = 0;
        for (const SfxMember& m : archive.members) {
            const std::string path = at(path_of(m));
            if (!file_exists(path)) continue;
            ++out;
            EXPECT_EQ(read_file(path), m.data) << path;
        }
        EXPECT_GE(out, 100u);
        EXPECT_LT(out, archive.members.size());
        EXPECT_EQ(temporaries_below(cwd), std::set<std::string>{});  // new files are unnamed until whole

        const ProcessResult again = run_tool(tool);
        EXPECT_EQ(again.exit_code, 0) << again.err;
        for (const SfxMember& m : archive.members) EXPECT_EQ(read_file(at(path_of(m))), m.data) << m.name;
        EXPECT_EQ(tree_of(cwd).size(), 2 + archive.members.size());
    }
}

TEST_F(KilledRuns, InterruptedAmongManyTinyMembersInAFreshTree) {
    // Thousands of tiny members in nested folders, none of them there at the
    // start, the run interrupted after about 100, 1,000 and 2,500 are out
    // (most of them named ahead of their turn): the disk holds exactly the
    // first N members in archive order, each whole, with its mode and time,
    // and nothing else (no other file, no temporary one, no folder none of
    // them is in but perhaps the next member's, made just before the
    // signal). The archive program's last line says N.
    const TempDir fast(memory_folder());
    cwd = fast.file("run");
    // Made by zavex create: its metadata record lets both programs name
    // files ahead.
    const CreatedTree created =
        create_tree_archive(fast.path, 5000, [](size_t i) { return "member " + std::to_string(i) + "\n"; });
    sfx_path = created.archive;
    const std::vector<std::string>& names = created.names;
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (const size_t when : {100u, 1000u, 2500u}) {
            SCOPED_TRACE(std::string(name_of(tool)) + ", after " + std::to_string(when));
            const FilesOut out{cwd, when};
            ProcessOptions interrupt;
            interrupt.signal = SIGTERM;
            interrupt.signal_when = many_members_out;
            interrupt.signal_when_arg = &out;
            // A run that ended before the signal came (in a slow build the
            // count of the files out takes long) is made again.
            ProcessResult r;
            for (int attempt = 0; attempt < 3 && r.exit_code <= 0; ++attempt) {
                fresh_folder();
                r = run_tool(tool, {}, interrupt);
            }
            ASSERT_EQ(r.exit_code, 128 + SIGTERM) << r.err.substr(0, 2000);
            const std::set<std::string> tree = tree_of(cwd);
            size_t written = 0;
            while (written < names.size() && tree.count(names[written])) ++written;
            // The archive program's line, unless the signal came once its
            // run was over (a slow build again): every member is out then.
            const size_t line = r.err.rfind("Interrupted: ");
            if (tool == Tool::Archive && (line != std::string::npos || written < names.size())) {
                ASSERT_NE(line, std::string::npos) << r.err.substr(0, 2000);
                EXPECT_EQ(r.err.substr(line), "Interrupted: " + std::to_string(written) +
                                                  (written == 1 ? " member written\n" : " members written\n"));
            }
            // (Files named ahead count among those out: fewer may be written
            // in their turn.)
            const std::set<std::string> before =
                with_folders(std::vector<std::string>(names.begin(), names.begin() + long(written)));
            if (written == names.size()) {
                EXPECT_EQ(tree, before);
            } else {
                EXPECT_TRUE(holds_at_most_folders_of(tree, before, names[written]));
            }
            for (size_t i = 0; i < written; ++i) {
                const std::string path = at(names[i]);
                EXPECT_EQ(read_file(path), created.data[i]) << path;
                EXPECT_EQ(mtime_of(path), created.times[i]) << path;
                EXPECT_EQ(mode_of(path), created.modes[i]) << path;
            }
        }
    }
}

}  // namespace
}  // namespace zavex::test
