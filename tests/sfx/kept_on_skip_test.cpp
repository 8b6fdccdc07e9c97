// Whatever a run does not write stays exactly as it was: for every kind of
// thing at the destination and every reason a member is not written, through
// the archive program and through zavex extract, the disk is compared
// entry by entry (type, bytes, mode, link target, time) before and after.
// The runs are made as an unprivileged user in a folder of the user's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "extract_fixture.h"
#include "extraction.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

constexpr uid_t kNobody = 65534;

enum class Tool { Archive, Zavex };

// What is at the destination before the run.
enum class Kind { Regular, ReadOnly, Pipe, DanglingLink, LinkToFile, Folder };

// Why the member is not written.
enum class Reason {
    MaskExcludes,   // -x dest
    NeverOverwrite, // -n
    FreshenNotNewer,
    UpdateNotNewer,
    AnswerNo,       // "n" at the question; zavex: kept without -o
    PathNotCreated, // the member's folder name is taken by the thing
    CannotOpen,     // -o into a folder the user may not write
    UnsafeName,     // "..\dest", run one folder down
    Damaged,        // -o, wrong CRC
    FailedWrite,    // -o, past the file-size limit
    Interrupt,      // -o, SIGINT while the replacement is written
};

const Kind kKinds[] = {Kind::Regular,      Kind::ReadOnly,   Kind::Pipe,
                       Kind::DanglingLink, Kind::LinkToFile, Kind::Folder};
const Reason kReasons[] = {Reason::MaskExcludes, Reason::NeverOverwrite, Reason::FreshenNotNewer,
                           Reason::UpdateNotNewer, Reason::AnswerNo,      Reason::PathNotCreated,
                           Reason::CannotOpen,   Reason::UnsafeName,     Reason::Damaged,
                           Reason::FailedWrite,  Reason::Interrupt};

const char* name_of(Kind k) {
    switch (k) {
        case Kind::Regular: return "regular file";
        case Kind::ReadOnly: return "read-only file";
        case Kind::Pipe: return "named pipe";
        case Kind::DanglingLink: return "dangling link";
        case Kind::LinkToFile: return "link to a file";
        case Kind::Folder: return "folder";
    }
    return "";
}

const char* name_of(Reason r) {
    switch (r) {
        case Reason::MaskExcludes: return "mask excludes";
        case Reason::NeverOverwrite: return "-n";
        case Reason::FreshenNotNewer: return "-f, not newer";
        case Reason::UpdateNotNewer: return "-u, not newer";
        case Reason::AnswerNo: return "answer n";
        case Reason::PathNotCreated: return "path cannot be created";
        case Reason::CannotOpen: return "file cannot be opened";
        case Reason::UnsafeName: return "unsafe name";
        case Reason::Damaged: return "damaged member";
        case Reason::FailedWrite: return "failed write";
        case Reason::Interrupt: return "interrupt";
    }
    return "";
}

bool is_link(Kind k) { return k == Kind::DanglingLink || k == Kind::LinkToFile; }

// A file the user could replace.
bool replaceable(Kind k) { return k == Kind::Regular; }

// The reasons that decode the member, and so need one worth interrupting.
bool needs_big_member(Reason r) { return r == Reason::FailedWrite || r == Reason::Interrupt; }

// One entry of the disk as seen without following links.
struct Entry {
    char type = '?';     // f file, d folder, p pipe, l link
    std::string bytes;   // a file's contents or a link's target
    unsigned mode = 0;
    time_t mtime = 0;    // not kept for folders, which change as names come and go
    bool operator==(const Entry& o) const {
        return type == o.type && bytes == o.bytes && mode == o.mode && mtime == o.mtime;
    }
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.type << " mode " << std::oct << e.mode << std::dec << " mtime " << e.mtime << " \""
        << e.bytes.substr(0, 40) << "\"";
}

std::map<std::string, Entry> disk_below(const std::string& root) {
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        Entry e;
        e.mode = unsigned(st.st_mode & 07777);
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            e.bytes = read_file(path);
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
        } else if (S_ISFIFO(st.st_mode)) {
            e.type = 'p';
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            e.bytes = fs::read_symlink(item.path()).string();
            e.mode = 0;
        }
        if (e.type != 'd') e.mtime = st.st_mtime;
        entries[fs::relative(item.path(), root).string()] = e;
    }
    return entries;
}

// The member's output has begun: a replacement's temporary file holds bytes.
bool replacement_has_grown(const void* arg) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(*static_cast<const std::string*>(arg), ec)) {
        if (entry.path().filename().string().rfind(".zavex-", 0) == 0 && entry.file_size(ec) > 0) return true;
    }
    return false;
}

// An incompressible member that takes a noticeable time to decode, made once.
const std::string& big_data() {
    static const std::string data = string_of(random_bytes(6 << 20, 21));
    return data;
}
const std::string& big_stream() {
    static const std::string stream = compress_member(big_data());
    return stream;
}

class KeptOnSkip : public ExtractTest {
protected:
    // Where the reason puts the thing and the member, and where the run writes.
    struct Layout {
        std::string thing;         // relative to the working folder
        std::string run_dir;       // relative to it; "" = itself
        std::string locked_dir;    // made read-only for the user, when not ""
        std::string member_path;   // stored folder of the member, "" = none
        std::string member_name;
    };

    static Layout layout_for(Reason r) {
        switch (r) {
            case Reason::PathNotCreated: return {"sub", "", "", "sub\\", "dest"};
            case Reason::CannotOpen: return {"ro/dest", "", "ro", "ro\\", "dest"};
            case Reason::UnsafeName: return {"dest", "inner", "", "", "..\\dest"};
            default: return {"dest", "", "", "", "dest"};
        }
    }

    // Whether the pair means something: a folder where a folder is wanted is
    // no reason not to write.
    static bool makes_sense(Kind k, Reason r) { return !(k == Kind::Folder && r == Reason::PathNotCreated); }

    // The archive for the reason, written once per reason.
    std::string archive_for(Reason r) {
        const Layout l = layout_for(r);
        SfxArchive a;
        SfxMember m = member(l.member_name, "NEW CONTENTS\n");
        if (needs_big_member(r)) {
            m.data = big_data();
            m.stream = big_stream();
        }
        m.wrong_crc = r == Reason::Damaged;
        if (!l.member_path.empty()) {
            a.paths = {l.member_path};
            m.path_index = 1;
        }
        a.members = {m};
        return write_sfx(home.path, build_trailer_bytes(a), std::string("archive-") + std::to_string(int(r)));
    }

    static void own(const std::string& path) {
        ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }

    // A fresh working folder of the user's own with the thing in place.
    void arrange(Kind k, Reason r) {
        const Layout l = layout_for(r);
        fs::remove_all(cwd);
        make_directory(cwd);
        if (!l.run_dir.empty()) make_directory(at(l.run_dir));
        if (!l.locked_dir.empty()) make_directory(at(l.locked_dir));
        const std::string thing = at(l.thing);
        switch (k) {
            case Kind::Regular: write_file(thing, "OLD CONTENTS\n", 0640); break;
            case Kind::ReadOnly: write_file(thing, "READ ONLY\n", 0444); break;
            case Kind::Pipe: ASSERT_EQ(mkfifo(thing.c_str(), 0644), 0); break;
            case Kind::DanglingLink: ASSERT_EQ(symlink("missing", thing.c_str()), 0); break;
            case Kind::LinkToFile:
                write_file(fs::path(thing).parent_path().string() + "/target.txt", "TARGET\n", 0644);
                ASSERT_EQ(symlink("target.txt", thing.c_str()), 0);
                break;
            case Kind::Folder:
                make_directory(thing);
                write_file(thing + "/inside.txt", "INSIDE\n", 0644);
                break;
        }
        for (const auto& item : fs::recursive_directory_iterator(cwd)) own(item.path().string());
        own(cwd);
        // Older than anything the run could write, newer than the member.
        for (const auto& item : fs::recursive_directory_iterator(cwd)) {
            const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
            utimensat(AT_FDCWD, item.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        if (!l.locked_dir.empty()) chmod(at(l.locked_dir).c_str(), 0555);
    }

    ProcessResult run(Tool tool, Reason r, const std::string& archive_file) {
        const Layout l = layout_for(r);
        const std::string run_dir = l.run_dir.empty() ? cwd : at(l.run_dir);
        std::vector<std::string> args;
        switch (r) {
            case Reason::MaskExcludes: args = {"-x", "*dest"}; break;
            case Reason::NeverOverwrite: args = {"-n"}; break;
            case Reason::FreshenNotNewer: args = {"-f"}; break;
            case Reason::UpdateNotNewer: args = {"-u"}; break;
            case Reason::AnswerNo: break;
            default: args = {"-o"}; break;
        }
        ProcessOptions options;
        options.unprivileged = true;
        options.cwd = run_dir;
        options.env = {"TZ=UTC"};
        std::vector<std::string> argv;
        if (tool == Tool::Archive) {
            argv = {archive_file};
            options.stdin_data = r == Reason::AnswerNo ? "y\nn\n" : "y";
        } else {
            argv = {built_program("zavex"), "extract", "-q", archive_file, "-d", run_dir};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        if (r == Reason::FailedWrite) options.file_size_limit_bytes = 64 << 10;
        if (r == Reason::Interrupt) {
            options.signal = SIGINT;
            options.signal_when = replacement_has_grown;
            options.signal_when_arg = &cwd;
        }
        return run_process(argv, options);
    }

    // The exit code the run ends with.
    static int expected_code(Tool tool, Kind k, Reason r) {
        int code = 0;  // the archive program's
        switch (r) {
            case Reason::MaskExcludes:
            case Reason::FreshenNotNewer:
            case Reason::NeverOverwrite:
            case Reason::UpdateNotNewer:
            case Reason::AnswerNo: code = 0; break;
            case Reason::PathNotCreated:
            case Reason::CannotOpen:
            case Reason::UnsafeName: code = kExitMemberNotWritten; break;
            case Reason::Damaged: code = replaceable(k) ? 125 : kExitMemberNotWritten; break;
            case Reason::FailedWrite: code = replaceable(k) ? kExitWriteFailed : kExitMemberNotWritten; break;
            case Reason::Interrupt: code = replaceable(k) ? 128 + SIGINT : kExitMemberNotWritten; break;
        }
        // A link at the name is neither followed nor replaced, whatever the
        // policy: a selected member meets it like a folder it cannot make.
        if (is_link(k) && r != Reason::MaskExcludes) code = kExitMemberNotWritten;
        if (tool == Tool::Archive) return code;
        if (code == 128 + SIGINT) return code;
        return code == 0 ? 0 : 1;
    }
};

TEST_F(KeptOnSkip, WhatIsNotWrittenStaysAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the extraction as another user";
    chmod(home.path.c_str(), 0755);
    std::map<Reason, std::string> archives;
    for (Reason r : kReasons) archives[r] = archive_for(r);
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (Reason r : kReasons) {
            for (Kind k : kKinds) {
                if (!makes_sense(k, r)) continue;
                SCOPED_TRACE(std::string(tool == Tool::Archive ? "archive program" : "zavex extract") + ", " +
                             name_of(k) + ", " + name_of(r));
                arrange(k, r);
                const std::map<std::string, Entry> before = disk_below(cwd);
                const ProcessResult result = run(tool, r, archives[r]);
                EXPECT_EQ(result.exit_code, expected_code(tool, k, r)) << result.err;
                EXPECT_EQ(disk_below(cwd), before) << result.err;
                if (!is_link(k) && r == Reason::AnswerNo && tool == Tool::Archive) {
                    EXPECT_EQ(result.err, question(layout_for(r).member_name));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zavex::test
