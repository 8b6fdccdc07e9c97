/*
 * Prepares archives and folders for extraction tests and inspects what a run leaves behind. One
 * layout of nested folders serves both for archives put together in memory and for real files that
 * the built zavex program packs; the listing then tells in which order the members ended up. A
 * packed archive can be copied with one member damaged while its outer checksums still agree. The
 * test fixture ties this together: it owns a temporary home with the working folder inside, writes
 * the archive when it is first needed and runs it there.
 */
#include "extract_fixture.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "crc32.h"
#include "extension_area.h"
#include "trailer_layout.h"

namespace fs = std::filesystem;

namespace zavex::test {

// Sets the access time along with the modification time, and throws on failure so that no test
// goes on with a wrong time.
void set_mtime(const std::string& path, time_t t) {
    timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
}

// The mask keeps results within 07777, so ~0u for a failed stat cannot be mistaken for a real
// mode.
unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : ~0u;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

std::vector<std::string> add_tree_of_members(SfxArchive& archive, size_t count,
                                             const std::function<std::string(size_t)>& data_of) {
    std::vector<std::string> folders;  // in walk order
    // Plans about 60 members to a folder. An even top adds 6 folders and an odd one 5, so a count
    // of 300 is met by "d0" alone: 6 * 60 = 360.
    for (size_t top = 0; folders.size() * 60 < count; ++top) {
        const std::string d = "d" + std::to_string(top) + "\\";
        if (top % 2 == 0) folders.push_back(d);  // odd ones hold subfolders only
        for (int sub = 0; sub < 4; ++sub) {
            folders.push_back(d + "sub" + std::to_string(sub) + "\\");
            if (sub == 1) folders.push_back(folders.back() + "deep\\");
        }
    }
    std::vector<std::string> shown;
    for (size_t folder = 0; folder < folders.size() && shown.size() < count; ++folder) {
        archive.paths.push_back(folders[folder]);
        std::string extracted = folders[folder];
        std::replace(extracted.begin(), extracted.end(), '\\', '/');
        // Folder sizes vary from 20 to 99 (20, 57, 94, 51, 88 for the first five), and the last
        // folder takes whatever remains, so the count is always reached.
        const size_t in_folder = folder + 1 == folders.size() ? count : 20 + (folder * 37) % 80;
        for (size_t k = 0; k < in_folder && shown.size() < count; ++k) {
            const size_t i = shown.size();
            // Path numbers start at 1, since 0 stands for no path; the size just after the push is
            // therefore this folder's number.
            archive.members.push_back(member("m" + std::to_string(i), data_of(i), uint16_t(archive.paths.size())));
            shown.push_back(extracted + "m" + std::to_string(i));
        }
    }
    return shown;
}

CreatedTree create_tree_archive(const std::string& dir, size_t count, const std::function<std::string(size_t)>& data_of) {
    SfxArchive layout;
    const std::vector<std::string> names = add_tree_of_members(layout, count, data_of);
    const std::string tree = dir + "/tree";
    std::map<std::string, size_t> index_of;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = tree + "/" + names[i];
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, layout.members[i].data, i % 7 == 0 ? 0444 : 0644);
        // Comes after the write, which would set the time anew. Steps of 61 seconds give each file
        // its own time: file 2 is dated 08:02:02.
        set_mtime(path, default_member_time() + time_t(i) * 61);
        index_of[names[i]] = i;
    }
    CreatedTree created;
    created.archive = dir + "/tree.sfx";
    const ProcessResult made = run_process({built_program("zavex"), "create", "-q", "-T", "1", created.archive, "-C", tree, "."});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    // The members' order, from the listing: a name is the last word of a line.
    const ProcessResult listed = run_process({built_program("zavex"), "list", created.archive});
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        // Works because the names contain no spaces. In a line without a space, npos + 1 wraps to
        // 0 and the whole line is taken.
        const std::string name = line.substr(line.rfind(' ') + 1);
        const auto known = index_of.find(name);
        // Titles and other lines that match no file are passed over; the count check below catches
        // a member lost this way.
        if (known == index_of.end()) continue;
        created.names.push_back(name);
        created.data.push_back(layout.members[known->second].data);
        // Time and mode follow from the file's number in the layout, not from its place in the
        // archive, which may differ.
        created.times.push_back(default_member_time() + time_t(known->second) * 61);
        created.modes.push_back(known->second % 7 == 0 ? 0444 : 0644);
    }
    EXPECT_EQ(created.names.size(), count);
    fs::remove_all(tree);
    return created;
}

std::string damage_member(const std::string& path, size_t index) {
    std::string bytes = read_file(path);
    const TrailerLayout layout = trailer_layout(bytes);
    const size_t crc_at = layout.record(index) + format::kRecordCrc;
    // Flipping one bit of the stored CRC leaves the member's data intact, yet the two can no
    // longer agree.
    write_field(bytes, crc_at, 4, read_field(bytes, crc_at, 4) ^ 1);
    // The extension area ends at member 0: its records, their CRC, their
    // length and the end mark; the digest is its first record.
    const size_t start = layout.archive_start(), tail = start - format::kExtensionTailSize;
    const size_t records = tail - read_field(bytes, tail + 4, 4);
    EXPECT_EQ(uint8_t(bytes[records]), format::kExtensionDigest);
    const auto crc_of = [&](size_t from, size_t to) {
        return crc32Of(reinterpret_cast<const uint8_t*>(bytes.data()) + from, to - from);
    };
    // The order matters: the digest covers the CRC changed above, and the CRC of the records
    // covers the digest, so it has to be computed last.
    write_field(bytes, records + format::kExtensionRecordHead + 8, 4, crc_of(start, bytes.size()));
    write_field(bytes, tail, 4, crc_of(records, tail));
    const std::string broken = path.substr(0, path.rfind('/') + 1) + "broken-" + std::to_string(index) + ".sfx";
    write_file(broken, bytes, 0755);
    return broken;
}

// For "d3/sub1/m17" this adds "d3/" and "d3/sub1/". A slash at the very end starts no further
// part, so a folder's own entry ends the search.
std::set<std::string> with_folders(const std::vector<std::string>& names) {
    std::set<std::string> tree;
    for (const std::string& name : names) {
        tree.insert(name);
        for (size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
             slash = name.find('/', slash + 1))
            tree.insert(name.substr(0, slash + 1));
    }
    return tree;
}

::testing::AssertionResult holds_at_most_folders_of(const std::set<std::string>& tree,
                                                     const std::set<std::string>& expected, const std::string& name) {
    // Only the folders are excused: `name` itself is taken out, so finding it in the tree counts
    // as extra unless it is expected.
    std::set<std::string> folders = with_folders({name});
    folders.erase(name);
    std::string wrong;
    for (const std::string& entry : expected)
        if (!tree.count(entry)) wrong += " missing " + entry;
    for (const std::string& entry : tree)
        if (!expected.count(entry) && !folders.count(entry)) wrong += " extra " + entry;
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tree has" << wrong;
}

// Looks through the process's open descriptors in /proc, which also shows files that have no name.
// The link targets are full resolved paths, so `dir` must be absolute and free of links. If the
// process is gone, the listing fails into `ec` and the answer is false.
bool output_has_grown(const void* arg) {
    const auto* watch = static_cast<const OutputWatch*>(arg);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(*watch->pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        struct stat st;
        if (target.rfind(watch->dir + "/", 0) == 0 && stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size > watch->bytes && (st.st_mode & 0200))
            return true;
    }
    return false;
}

ExtractTest::ExtractTest() : cwd(home.file("run")) {
    make_directory(cwd);
    // New files and folders get the usual permissions less this mask.
    saved_umask_ = umask(022);
}

// The mask belongs to the whole process, so later tests would otherwise inherit it.
ExtractTest::~ExtractTest() { umask(saved_umask_); }

// The path is kept after the first call. A test that changes `archive` afterwards must clear
// sfx_path, or the old archive runs again.
const std::string& ExtractTest::sfx() {
    if (sfx_path.empty()) sfx_path = write_sfx(home.path, build_trailer_bytes(archive));
    return sfx_path;
}

ProcessResult ExtractTest::extract(const std::vector<std::string>& args, const std::string& answers) {
    return run_sfx(sfx(), args, cwd, "y" + answers);
}

}  // namespace zavex::test
