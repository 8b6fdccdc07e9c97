// Link members and empty folders (paths no member uses), through the archive
// program and zavex extract: made after the members, never through a link,
// never over a folder, under the overwrite policy, and nothing outside the
// working folder touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_limits.h"
#include "crc32.h"
#include "extract_fixture.h"
#include "extraction.h"

namespace zavex::test {
namespace {

enum class Tool { Archive, Zavex };

const char* name_of(Tool tool) { return tool == Tool::Archive ? "archive program" : "zavex extract"; }

SfxMember link_member(const std::string& name, const std::string& target, uint16_t path_index = 0) {
    SfxMember m = member(name, target, path_index);
    m.attrib = format::kAttribLink | format::kAttribArchive;
    return m;
}

// The target of the link `path`, or "" when it is no link.
std::string link_at(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "" : std::string(target, size_t(n));
}

// Every name below `root`, relative to it: folders end in "/", links show
// as "name -> target"; links are not followed.
std::set<std::string> entries_of(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) rel += " -> " + link_at(entry.path().string());
        else if (entry.is_directory()) rel += "/";
        names.insert(rel);
    }
    return names;
}

class LinksAndFolders : public ExtractTest {
protected:
    // A folder beside the working folder that links may point into; nothing
    // may ever appear in it.
    std::string outside = home.file("outside");

    LinksAndFolders() { make_directory(outside); }

    // Extracts into the working folder with `tool`; `letters` are the
    // archive program's option letters, given to zavex as the same letters.
    // The archive program's prompt is answered "y", then `answers`.
    ProcessResult run_tool(Tool tool, const std::vector<std::string>& letters, const std::string& answers = "",
                           ProcessOptions options = {}) {
        std::vector<std::string> argv;
        if (tool == Tool::Archive) argv = {sfx()};
        else argv = {built_program("zavex"), "extract", sfx(), "-d", cwd};
        argv.insert(argv.end(), letters.begin(), letters.end());
        options.cwd = cwd;
        options.env = {"TZ=UTC"};
        options.stdin_data = tool == Tool::Archive ? "y" + answers : "";
        return run_process(argv, options);
    }

    static int not_written_code(Tool tool) { return tool == Tool::Archive ? kExitMemberNotWritten : 1; }

    // Empties the working folder between the runs of the two tools.
    void clear_working_folder() {
        std::filesystem::remove_all(cwd);
        make_directory(cwd);
    }
};

TEST_F(LinksAndFolders, RelativeAbsoluteAndDanglingTargetsAreMadeAsStored) {
    archive.paths = {"lib\\"};
    archive.members = {member("libdemo.so.1.2.3", "code", 1), link_member("libdemo.so.1", "libdemo.so.1.2.3", 1),
                       link_member("abs", "/nonexistent/zavex-target"), link_member("dangling", "missing")};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        const ProcessResult r = run_tool(tool, {});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(entries_of(cwd), (std::set<std::string>{"lib/", "lib/libdemo.so.1.2.3",
                                                           "lib/libdemo.so.1 -> libdemo.so.1.2.3",
                                                           "abs -> /nonexistent/zavex-target", "dangling -> missing"}));
        EXPECT_EQ(read_file(at("lib/libdemo.so.1")), "code");  // through the link
        struct stat st;
        ASSERT_EQ(lstat(at("dangling").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, default_member_time());  // the link's own time, not its target's
        EXPECT_EQ(entries_of(outside), std::set<std::string>{});
    }
}

TEST_F(LinksAndFolders, ListingStandardOutputAndJunkPaths) {
    archive.paths = {"lib\\"};
    archive.members = {member("a.txt", "alpha\n", 1), link_member("a.lnk", "a.txt", 1), member("b.txt", "beta\n")};

    const ProcessResult listed = run_sfx(sfx(), {"-l"}, cwd);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(" lib\\a.lnk\n"), std::string::npos) << listed.out;  // as the format lists it
    const ProcessResult zavex_listed = run_process({built_program("zavex"), "list", sfx()});
    ASSERT_EQ(zavex_listed.exit_code, 0) << zavex_listed.err;
    EXPECT_NE(zavex_listed.out.find(" lib/a.lnk -> a.txt\n"), std::string::npos) << zavex_listed.out;
    const ProcessResult with_modes = run_process({built_program("zavex"), "list", "-v", sfx()});
    EXPECT_NE(with_modes.out.find("lrwxrwxrwx "), std::string::npos) << with_modes.out;

    // With -s a link writes nothing.
    const ProcessResult piped = run_sfx(sfx(), {"-s"}, cwd, "y");
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, "alpha\nbeta\n");
    EXPECT_EQ(piped.err, prompt());
    const ProcessResult zavex_piped = run_process({built_program("zavex"), "extract", "-p", sfx()});
    EXPECT_EQ(zavex_piped.out, "alpha\nbeta\n");

    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        ASSERT_EQ(run_tool(tool, {"-j"}).exit_code, 0);
        EXPECT_EQ(entries_of(cwd), (std::set<std::string>{"a.txt", "a.lnk -> a.txt", "b.txt"}));
    }
}

// The hostile cases: each leaves everything outside the working folder as it was.
TEST_F(LinksAndFolders, NothingIsMadeThroughALink) {
    const std::string out = outside;
    archive.paths = {"escape\\", "chain\\", "old\\", "..\\"};
    archive.members = {
        // A link member before a member whose path goes through it: the file
        // makes a real folder first, and the link never replaces a folder.
        link_member("escape", out), member("f.txt", "inside\n", 1),
        // A link, then a link inside it: the second is not made through the first.
        link_member("chain", out), link_member("l", "x", 2),
        // A link inside a link that was already there.
        link_member("l2", "x", 3),
        // A link whose name leaves the working folder.
        link_member("up", "x", 4), link_member("..\\up2", "x")};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        ASSERT_EQ(symlink(out.c_str(), at("old").c_str()), 0);
        const ProcessResult r = run_tool(tool, {"-o"});
        EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
        EXPECT_TRUE(is_directory(at("escape")) && link_at(at("escape")).empty());
        EXPECT_EQ(read_file(at("escape/f.txt")), "inside\n");
        EXPECT_EQ(link_at(at("chain")), out);
        EXPECT_EQ(link_at(at("old")), out);
        EXPECT_EQ(entries_of(outside), std::set<std::string>{});
        EXPECT_EQ(entries_of(home.path),
                  (std::set<std::string>{"archive.sfx", "outside/", "run/", "run/chain -> " + out, "run/escape/",
                                         "run/escape/f.txt", "run/old -> " + out}));
        // zavex names a folder that cannot be made once, not each member in it.
        const std::vector<std::string> named = tool == Tool::Archive
                                                   ? std::vector<std::string>{"escape", "l\n", "l2", "up", "up2"}
                                                   : std::vector<std::string>{"escape", "chain/", "old/", "up", "up2"};
        for (const std::string& name : named)
            EXPECT_NE(r.err.find(name), std::string::npos) << name << " not reported:\n" << r.err;
    }
}

TEST_F(LinksAndFolders, LinkNamedLikeAnExistingFolderLeavesItAlone) {
    archive.members = {link_member("data", "elsewhere")};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        make_directory(at("data"));
        write_file(at("data/keep.txt"), "keep\n");
        const ProcessResult r = run_tool(tool, {"-o"});
        EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
        const std::string reported = tool == Tool::Archive ? "Could not open file: data\nFor output, skipping.\n"
                                                           : "zavex: data: cannot create the file: Is a directory\n";
        EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
        EXPECT_EQ(entries_of(cwd), (std::set<std::string>{"data/", "data/keep.txt"}));
        EXPECT_EQ(read_file(at("data/keep.txt")), "keep\n");
    }
}

// A link over an existing file follows the overwrite policy; a replacement
// leaves no temporary name behind.
TEST_F(LinksAndFolders, ExistingFilesFollowTheOverwritePolicy) {
    archive.members = {link_member("name", "target")};
    struct Case {
        Tool tool;
        std::vector<std::string> letters;
        std::string answers;
        bool replaced;
    } cases[] = {
        {Tool::Archive, {}, "n", false}, {Tool::Archive, {}, "y", true},  {Tool::Archive, {"-n"}, "", false},
        {Tool::Archive, {"-o"}, "", true}, {Tool::Archive, {"-u"}, "", false},  // the file is newer
        {Tool::Zavex, {}, "", false},      {Tool::Zavex, {"-o"}, "", true},    {Tool::Zavex, {"-n", "-o"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.tool)) + " " + (c.letters.empty() ? "" : c.letters[0]) + c.answers);
        clear_working_folder();
        write_file(at("name"), "old\n", 0444);
        const ProcessResult r = run_tool(c.tool, c.letters, c.answers);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(entries_of(cwd), std::set<std::string>{c.replaced ? "name -> target" : "name"});
        if (!c.replaced) {
            EXPECT_EQ(read_file(at("name")), "old\n");
            EXPECT_EQ(mode_of(at("name")), 0444u);
        }
    }
    // An existing link is replaced as a whole, never followed.
    clear_working_folder();
    write_file(home.file("outside/victim"), "victim\n");
    ASSERT_EQ(symlink(home.file("outside/victim").c_str(), at("name").c_str()), 0);
    ASSERT_EQ(run_tool(Tool::Archive, {"-o"}).exit_code, 0);
    EXPECT_EQ(link_at(at("name")), "target");
    EXPECT_EQ(read_file(home.file("outside/victim")), "victim\n");
}

// Freshening makes nothing new: no link whose name is missing (reported like
// a file), no empty folder; a link that is newer than the file at its name
// replaces it, one that is not leaves it.
TEST_F(LinksAndFolders, FreshenMakesNoNewLinkOrFolder) {
    archive.paths = {"empty\\"};
    archive.members = {link_member("name", "target")};
    const std::string refusal = "File: name\nDoes Not exist, Cannot Freshen.\n";
    for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (const std::vector<std::string>& letters :
             {std::vector<std::string>{"-f"}, {"-f", "-o"}, {"-f", "-u", "-o"}, {"-n", "-f"}}) {
            SCOPED_TRACE(std::string(name_of(tool)) + " " + testing::PrintToString(letters));
            clear_working_folder();
            const ProcessResult r = run_tool(tool, letters);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
            EXPECT_EQ(entries_of(cwd), std::set<std::string>{});
        }
        for (const time_t file_time : {default_member_time() - 100, default_member_time() + 100}) {
            clear_working_folder();
            write_file(at("name"), "old\n");
            set_mtime(at("name"), file_time);
            ASSERT_EQ(run_tool(tool, {"-f", "-o"}).exit_code, 0);
            const bool replaced = file_time < default_member_time();
            EXPECT_EQ(entries_of(cwd), std::set<std::string>{replaced ? "name -> target" : "name"}) << name_of(tool);
        }
    }
}

TEST_F(LinksAndFolders, EmptyFoldersAreMadeWhenTheMasksSelectThem) {
    archive.paths = {"lib\\", "plugins\\", "share\\empty\\"};
    archive.members = {member("a.txt", "alpha\n", 1)};
    const std::set<std::string> everything = {"lib/", "lib/a.txt", "plugins/", "share/", "share/empty/"};
    struct Case {
        std::vector<std::string> letters;
        std::set<std::string> tree;
    } cases[] = {
        {{}, everything},
        {{"lib/*"}, {"lib/", "lib/a.txt"}},
        {{"plugins/*"}, {"plugins/"}},
        {{"-x", "share/*"}, {"lib/", "lib/a.txt", "plugins/"}},
        {{"-j"}, {"a.txt"}},
    };
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(tool)) + " " + (c.letters.empty() ? "" : c.letters[0]));
            clear_working_folder();
            const ProcessResult r = run_tool(tool, c.letters);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(entries_of(cwd), c.tree);
        }
    }
    // Listing and standard output make nothing.
    clear_working_folder();
    ASSERT_EQ(run_sfx(sfx(), {"-l"}, cwd).exit_code, 0);
    ASSERT_EQ(run_sfx(sfx(), {"-s"}, cwd, "y").exit_code, 0);
    EXPECT_EQ(entries_of(cwd), std::set<std::string>{});
}

// A folder path stored without its final backslash: the member's name is
// joined to it as stored ("sub" and "f.txt" give "subf.txt" beside it), and
// the folder "sub" is still made, as the path's own.
TEST_F(LinksAndFolders, PathWithoutItsBackslashIsMadeAndJoinedToTheName) {
    archive.paths = {"sub", "deep\\er"};
    archive.members = {member("f.txt", "f\n", 1), member("g.txt", "g\n", 2), member("h.txt", "h\n", 1)};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        const ProcessResult r = run_tool(tool, {});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(entries_of(cwd), (std::set<std::string>{"sub/", "subf.txt", "subh.txt", "deep/", "deep/er/",
                                                          "deep/erg.txt"}));
        EXPECT_EQ(read_file(at("subf.txt")), "f\n");
        EXPECT_EQ(read_file(at("deep/erg.txt")), "g\n");
    }
}

TEST_F(LinksAndFolders, FolderThatCannotBeMadeIsReportedAndFailsTheRun) {
    archive.paths = {"plugins\\"};
    archive.members = {member("a.txt", "alpha\n")};
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        write_file(at("plugins"), "a file\n");
        const ProcessResult r = run_tool(tool, {});
        EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
        const std::string reported = tool == Tool::Archive
                                         ? "Could not Create Path: plugins\\\nSkipping: plugins\\\n"
                                         : "zavex: plugins/: cannot create the folder: Not a directory\n";
        EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
        EXPECT_EQ(read_file(at("plugins")), "a file\n");
        EXPECT_EQ(read_file(at("a.txt")), "alpha\n");
    }
}

// The peak memory (VmHWM) of the program `*pid` once it runs, polled while
// it runs: the child's own figure after exec (the rusage figure also counts
// the test process it was forked from).
struct PeakWatch {
    const int* pid;
    long* peak_kb;
};
bool note_peak_memory(const void* arg) {
    const auto* watch = static_cast<const PeakWatch*>(arg);
    std::string status;
    try {
        status = read_file("/proc/" + std::to_string(*watch->pid) + "/status");
    } catch (const std::exception&) {
        return false;
    }
    const size_t name = status.find("Name:");
    const size_t peak = status.find("VmHWM:");
    if (name == std::string::npos || peak == std::string::npos) return false;
    if (status.compare(name, 15, "Name:\ttest_sfx\n") == 0) return false;  // not yet the program
    *watch->peak_kb = std::max(*watch->peak_kb, std::atol(status.c_str() + peak + 6));
    return false;  // never signalled
}

// 65,535 links of 4,095-byte targets (268 MB of targets in a small archive):
// their targets are not held until the links are made, so both programs
// stay far below what holding them would take. A generous bound on the
// child's peak memory, not a timing.
TEST_F(LinksAndFolders, ManyLongLinksInBoundedMemory) {
    const std::string target(format::kMaxLinkTarget, 'a');
    const std::string stream = compress_member(target);
    std::vector<MemberRecord> records(static_cast<size_t>(format::kMaxMembers));
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].name = "l" + std::to_string(i);
        records[i].uncompressed_size = uint32_t(target.size());
        records[i].compressed_size = uint32_t(stream.size());
        records[i].date = format::pack_date(2003, 11, 2);
        records[i].attrib = format::kAttribLink | format::kAttribArchive;
        records[i].crc = crc32Of(reinterpret_cast<const uint8_t*>(target.data()), target.size());
    }
    sfx_path = write_sfx(home.path, build_trailer(records, std::vector<std::string>(records.size(), stream), {}, 0));
    // 268 MB of links: made in memory where the machine offers a folder there.
    const TempDir fast(memory_folder());
    cwd = fast.file("run");
    make_directory(cwd);
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        SCOPED_TRACE(name_of(tool));
        clear_working_folder();
        int pid = 0;
        long peak_kb = 0;
        const PeakWatch watch{&pid, &peak_kb};
        ProcessOptions options;
        options.child_pid = &pid;
        options.signal = SIGKILL;
        options.signal_when = note_peak_memory;
        options.signal_when_arg = &watch;
        const ProcessResult r = run_tool(tool, {"-o"}, "", options);
        EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
        std::printf("%s: peak memory %.1f MB for %zu links\n", name_of(tool), peak_kb / 1024.0, records.size());
        EXPECT_GT(peak_kb, 0);
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer's own memory would count
        EXPECT_LT(peak_kb, 40 << 10);
#endif
        EXPECT_EQ(link_at(at("l0")), target);
        EXPECT_EQ(link_at(at("l65534")), target);
        size_t links = 0;
        for (const auto& entry : std::filesystem::directory_iterator(cwd)) links += entry.is_symlink();
        EXPECT_EQ(links, records.size());
    }
    clear_working_folder();
}

}  // namespace
}  // namespace zavex::test
