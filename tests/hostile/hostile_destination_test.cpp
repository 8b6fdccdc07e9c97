// Hostile destinations: symbolic links planted in the folder an archive is
// extracted into (before the run, or swapped in while it runs), by the
// folder's owner or by another user. Nothing may be written outside the
// destination, whatever the overwrite policy. Both the extractor program and
// zavex extract run as processes, as root and as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "extraction.h"
#include "hostile_support.h"

namespace fs = std::filesystem;
using namespace zavex;
using namespace zavex::test;

namespace {

enum class Tool { Archive, Zavex };
constexpr uid_t kNobody = 65534;

// Every name below `root`, relative to it; links end in "@", folders in "/".
std::set<std::string> tree_below(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = entry.path().string().substr(root.size() + 1);
        if (entry.is_symlink()) rel += "@";
        else if (entry.is_directory()) rel += "/";
        names.insert(rel);
    }
    return names;
}

// Gives `root` and everything below it to `uid` (links themselves too).
void give_to(const std::string& root, uid_t uid) {
    ASSERT_EQ(lchown(root.c_str(), uid, uid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

// home/ holds the archive, run/ (the destination) and outside/ (where a link
// points: a folder only its owner may enter, for the cross-user case).
class HostileDestination : public ::testing::Test {
protected:
    TempDir home;
    std::string run = make_dir(home.file("run"));
    std::string outside = make_dir(home.file("outside"));
    std::string archive;

    HostileDestination() { chmod(home.path.c_str(), 0755); }

    void make_archive(const SfxArchive& a) { archive = write_sfx(home.path, build_trailer_bytes(a)); }

    // Runs `tool` with the archive program's letters `args` (zavex takes the
    // same ones); `answers` answer the overwrite questions.
    ProcessResult run_tool(Tool tool, const std::vector<std::string>& args, bool unprivileged,
                           const std::string& answers = "") const {
        std::vector<std::string> argv;
        ProcessOptions options;
        if (tool == Tool::Archive) {
            argv = {archive};
            options.stdin_data = "y" + answers;
        } else {
            argv = {built_program("zavex"), "extract", archive, "-d", run};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        options.cwd = run;
        options.env = {"TZ=UTC"};
        options.unprivileged = unprivileged;
        return run_process(argv, options);
    }

    static int not_written_code(Tool tool) { return tool == Tool::Archive ? kExitMemberNotWritten : 1; }
};

struct Policy {
    std::vector<std::string> args;
    std::string answers;
};
const Policy kPolicies[] = {{{}, "yyy"}, {{"-o"}, ""}, {{"-n"}, ""}, {{"-f"}, ""}, {{"-u"}, ""}, {{"-u", "-o"}, ""}};

// run/dir -> outside: members "dir\PWN" (stored path) and "dir\NAME" (a
// name holding a backslash) never reach outside/, not even an old file
// there that every policy would replace; the link stays.
// How each tool reports a member `name` (under the folder `dir`, or with
// `dir` as part of its stored name: "dir\NAME") whose way meets a link.
std::string link_in_the_way(Tool tool, const std::string& dir, const std::string& name) {
    if (tool == Tool::Archive) {
        const std::string ffname = dir.empty() ? name : dir + "\\" + name;
        const std::string path = dir.empty() || name == "NAME" ? ffname : dir + "\\";
        return "Could not Create Path: " + path + "\nSkipping: " + ffname + "\n";
    }
    const std::string shown = dir.empty() ? name : name == "NAME" ? dir + "/" + name : dir + "/";
    return "zavex: " + shown + ": a symbolic link is in the way (links are never followed)\n";
}

TEST_F(HostileDestination, LinkedFolderIsNeverWrittenThrough) {
    SfxArchive a;
    a.paths = {"dir\\"};
    SfxMember pwn = make_member("PWN", "payload", 1);
    pwn.date = format::pack_date(2030, 1, 1);  // newer than anything, for -f and -u
    SfxMember named = make_member("dir\\NAME", "payload");
    named.date = pwn.date;
    a.members = {pwn, named, make_member("last.txt", "last")};
    make_archive(a);
    for (const bool unprivileged : {false, true}) {
        if (unprivileged && geteuid() != 0) continue;
        for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
            for (const Policy& policy : kPolicies) {
                SCOPED_TRACE(testing::Message() << (tool == Tool::Archive ? "archive program" : "zavex") << " "
                                                << testing::PrintToString(policy.args)
                                                << (unprivileged ? " unprivileged" : " root"));
                fs::remove_all(run);
                make_dir(run);
                ASSERT_EQ(symlink(outside.c_str(), (run + "/dir").c_str()), 0);
                write_file(outside + "/PWN", "old", 0644);
                write_file(outside + "/NAME", "old", 0644);
                if (unprivileged) give_to(run, kNobody), give_to(outside, kNobody);
                else if (geteuid() == 0) give_to(run, kNobody);  // planted by another user
                chmod(outside.c_str(), 0700);

                const ProcessResult r = run_tool(tool, policy.args, unprivileged, policy.answers);
                EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
                for (const char* name : {"PWN", "NAME"})
                    EXPECT_NE(r.err.find(link_in_the_way(tool, "dir", name)), std::string::npos) << r.err;
                EXPECT_EQ(read_file(outside + "/PWN"), "old");
                EXPECT_EQ(read_file(outside + "/NAME"), "old");
                EXPECT_EQ(names_in(outside), (std::set<std::string>{"NAME", "PWN"}));
                const bool freshen = !policy.args.empty() && policy.args[0] == "-f";
                const std::set<std::string> expected =
                    freshen ? std::set<std::string>{"dir@"} : std::set<std::string>{"dir@", "last.txt"};
                EXPECT_EQ(tree_below(run), expected);
            }
        }
    }
}

// A link in a file's own place is not written through, not replaced and not
// followed to make a file where it points (dangling).
TEST_F(HostileDestination, LinkInTheFilesPlaceIsLeftAlone) {
    SfxArchive a;
    a.members = {make_member("dangling", "data"), make_member("linked", "data"), make_member("b.txt", "beta")};
    make_archive(a);
    for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (const Policy& policy : {Policy{{"-o"}, ""}, Policy{{}, "yy"}}) {
            fs::remove_all(run);
            make_dir(run);
            ASSERT_EQ(symlink((outside + "/created").c_str(), (run + "/dangling").c_str()), 0);
            write_file(outside + "/target", "target");
            ASSERT_EQ(symlink((outside + "/target").c_str(), (run + "/linked").c_str()), 0);
            const ProcessResult r = run_tool(tool, policy.args, false, policy.answers);
            EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
            for (const char* name : {"dangling", "linked"})
                EXPECT_NE(r.err.find(link_in_the_way(tool, "", name)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Overwrite?"), std::string::npos) << r.err;
            EXPECT_EQ(names_in(outside), std::set<std::string>{"target"});
            EXPECT_EQ(read_file(outside + "/target"), "target");
            EXPECT_EQ(tree_below(run), (std::set<std::string>{"b.txt", "dangling@", "linked@"}));
        }
    }
}

// While a run extracts many members into "d\", the folder's owner keeps
// swapping the folder just made for a link to outside/. Whatever the timing,
// every file lands inside the destination (in a folder that was moved aside,
// or not at all).
TEST_F(HostileDestination, FolderSwappedForALinkDuringTheRun) {
    constexpr int kMembers = 400;
    constexpr int kRounds = 3;
    SfxArchive a;
    a.paths = {"d\\"};
    for (int i = 0; i < kMembers; ++i) a.members.push_back(make_member("f" + std::to_string(i), "x", 1));
    make_archive(a);
    for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (int round = 0; round < kRounds; ++round) {
            fs::remove_all(run);
            make_dir(run);
            std::atomic<bool> done{false};
            std::atomic<int> swaps{0};
            std::thread swapper([&] {
                const std::string d = run + "/d";
                while (!done.load()) {
                    struct stat st;
                    if (lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                        const std::string aside = run + "/aside" + std::to_string(swaps.load());
                        if (rename(d.c_str(), aside.c_str()) == 0 && symlink(outside.c_str(), d.c_str()) == 0) {
                            ++swaps;
                            usleep(2000);
                            unlink(d.c_str());  // let the run make the folder again
                        }
                    }
                }
            });
            const ProcessResult r = run_tool(tool, {"-o"}, false);
            done = true;
            swapper.join();
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == not_written_code(tool)) << r.err;
            EXPECT_TRUE(fs::is_empty(outside)) << "round " << round << ", " << swaps << " swaps";
            size_t inside = 0;
            for (const auto& entry : fs::recursive_directory_iterator(run)) inside += entry.is_regular_file();
            EXPECT_LE(inside, size_t(kMembers));
        }
    }
}

// Replacing a set-user-ID, set-group-ID or sticky file never hands those
// bits to the archive's bytes; when root replaces someone else's file, the
// new file is theirs again.
TEST_F(HostileDestination, ReplacementsGainNoRights) {
    SfxArchive a;
    a.members = {make_member("suid", "payload"), make_member("sgid", "payload"), make_member("sticky", "payload")};
    make_archive(a);
    const struct {
        const char* name;
        unsigned mode;
    } kOld[] = {{"suid", 04755}, {"sgid", 06755}, {"sticky", 01755}};
    for (const bool unprivileged : {false, true}) {
        if (unprivileged && geteuid() != 0) continue;
        for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
            SCOPED_TRACE(testing::Message() << (tool == Tool::Archive ? "archive program" : "zavex")
                                            << (unprivileged ? " unprivileged" : " root"));
            fs::remove_all(run);
            make_dir(run);
            for (const auto& old : kOld) write_file(run + "/" + old.name, "old");
            if (geteuid() == 0) give_to(run, kNobody);  // someone else's files, or the user's own
            for (const auto& old : kOld) ASSERT_EQ(chmod((run + "/" + old.name).c_str(), old.mode), 0);
            const ProcessResult r = run_tool(tool, {"-o"}, unprivileged);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            for (const auto& old : kOld) {
                struct stat st;
                ASSERT_EQ(stat((run + "/" + old.name).c_str(), &st), 0);
                EXPECT_EQ(read_file(run + "/" + old.name), "payload");
                EXPECT_EQ(st.st_mode & 07777, 0755u) << old.name;
                if (geteuid() == 0) {
                    EXPECT_EQ(st.st_uid, kNobody) << old.name;
                    EXPECT_EQ(st.st_gid, kNobody) << old.name;
                }
            }
        }
    }
}

// The file being replaced is looked at, not opened: the kernel reports no
// open of it, and a fifo in the file's place is not opened either.
TEST_F(HostileDestination, ExistingFileIsNotOpenedToBeReplaced) {
    SfxArchive a;
    a.members = {make_member("old.txt", "new bytes"), make_member("fifo", "data")};
    make_archive(a);
    for (const Tool tool : {Tool::Archive, Tool::Zavex}) {
        fs::remove_all(run);
        make_dir(run);
        write_file(run + "/old.txt", "old bytes");
        ASSERT_EQ(mkfifo((run + "/fifo").c_str(), 0666), 0);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        for (const char* name : {"old.txt", "fifo"})
            ASSERT_GE(inotify_add_watch(watch, (run + "/" + name).c_str(), IN_OPEN), 0);
        const ProcessResult r = run_tool(tool, {"-o"}, false);
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        close(watch);
        std::vector<std::string> opened;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_OPEN) opened.push_back(std::to_string(event->wd));
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        EXPECT_EQ(r.exit_code, not_written_code(tool)) << r.err;
        const std::string reported = tool == Tool::Archive ? "Could not open file: fifo\nFor output, skipping.\n"
                                                           : "zavex: fifo: cannot create the file: File exists\n";
        EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
        EXPECT_EQ(read_file(run + "/old.txt"), "new bytes");
        EXPECT_TRUE(opened.empty()) << "watches opened: " << testing::PrintToString(opened);
    }
}

}  // namespace
