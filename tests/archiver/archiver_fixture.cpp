/*
 * Starts zavex and finished archives as child processes, builds input trees, and turns archives
 * and folders back into plain values that tests can compare. Both launchers pass the same fixed
 * zone, so that stored local times come out alike on every machine. An archive is read from its
 * trailer: the central record first, then the path table, then the members, which refer to paths
 * by number and so need that table filled. Inputs get a set modification time and repeatable text,
 * which lets two snapshots be compared for equality.
 */
#include "archiver_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "trailer_layout.h"

namespace zavex::test {

ProcessResult zavex(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdin_data) {
    std::vector<std::string> argv{built_program("zavex")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = cwd;
    options.stdin_data = stdin_data;
    options.env = {kZone};
    return run_process(argv, options);
}

ProcessResult run_archive(const std::string& archive, const std::string& cwd) {
    ProcessOptions options;
    options.cwd = cwd;
    options.stdin_data = "y";
    options.env = {kZone};
    return run_process({archive}, options);
}

// The area ends where the first member begins. A signature block ends there too, so on a signed
// archive the size would be read from the wrong bytes. The trailer is left as it was, while what
// follows the cut moves down by `size`.
std::string without_extension_area(const std::string& bytes) {
    const size_t end = trailer_layout(bytes).archive_start();
    const size_t size = format::extension_area_size(read_field(bytes, end - format::kExtensionTailSize + 4, 4));
    std::string without = bytes;
    without.erase(end - size, size);
    return without;
}

StoredArchive read_stored(const std::string& bytes) {
    StoredArchive a;
    TrailerLayout l;
    try {
        l = trailer_layout(bytes);
    } catch (const std::exception& e) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with an archive without members.
        ADD_FAILURE() << "no sound trailer: " << e.what();
        return a;
    }
    EXPECT_TRUE(signature_at(bytes, l.central, format::kCentralSignature));
    a.banner = read_field(bytes, l.central + format::kCentralBannerIndex, 2);
    if (l.path_count > 0) {
        EXPECT_TRUE(signature_at(bytes, l.path_dir, format::kPathSignature));
        // The names lie back to back without separators and their lengths in a table apart: with
        // lengths 3 and 7, the second name starts at path_names + 3.
        size_t at = l.path_names;
        for (uint32_t k = 0; k < l.path_count; ++k) {
            const size_t length = read_field(bytes, l.path_length(k), 2);
            a.paths.push_back(bytes.substr(at, length));
            at += length;
        }
    }
    for (uint32_t i = 0; i < l.member_count; ++i) {
        const size_t r = l.record(i);
        EXPECT_TRUE(signature_at(bytes, r, format::kRecordSignature));
        StoredMember m;
        const uint32_t path = read_field(bytes, r + format::kRecordPathIndex, 2);
        // Path numbers count from 1, and 0 means no directory: number 2 takes paths[1].
        if (path > 0 && path <= a.paths.size()) m.directory = a.paths[path - 1];
        const size_t name_length = read_field(bytes, r + format::kRecordNameLength, 1);
        m.name = bytes.substr(l.member_areas[i], name_length);
        // The stream follows the name directly: an area at 1000 with a 5-byte name has its data at
        // 1005.
        m.data_offset = l.member_areas[i] + name_length;
        m.size = read_field(bytes, r + format::kRecordUncompressedSize, 4);
        m.compressed = read_field(bytes, r + format::kRecordCompressedSize, 4);
        m.date = uint16_t(read_field(bytes, r + format::kRecordDate, 2));
        m.time = uint16_t(read_field(bytes, r + format::kRecordTime, 2));
        m.attrib = uint8_t(read_field(bytes, r + format::kRecordAttrib, 1));
        m.crc = read_field(bytes, r + format::kRecordCrc, 4);
        a.members.push_back(m);
    }
    a.start = l.archive_start();
    return a;
}

std::map<std::string, FileState> snapshot(const std::string& root) {
    std::map<std::string, FileState> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        // stat follows links, as is_regular_file does, so a link to a file is recorded with its
        // target's contents and time.
        stat(e.path().c_str(), &st);
        out[std::filesystem::relative(e.path(), root).string()] =
            FileState{read_file(e.path().string()), (st.st_mode & 0222) == 0, st.st_mtime};
    }
    return out;
}

void PrintTo(const FileState& s, std::ostream* os) {
    *os << s.data.size() << " bytes" << (s.read_only ? ", read-only" : "") << ", mtime " << s.mtime;
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

void set_mtime(const std::string& path, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ArchiverTest::put(const std::string& relative, const std::string& data, unsigned mode, time_t mtime) {
    const std::string path = at(relative);
    // Writing would set a new modification time, so the wanted one is set last.
    make_dirs(std::filesystem::path(path).parent_path().string());
    write_file(path, data, mode);
    set_mtime(path, mtime);
}

std::vector<std::string> ArchiverTest::stored_names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const StoredMember& m : stored(relative).members) names.push_back(m.full_name());
    return names;
}

std::string generated_text(size_t size, uint32_t seed) {
    static const char* const words[] = {"archive", "block", "member", "the", "of", "sorted", "stream", "folder",
                                        "and", "a", "time", "name", "byte", "run", "with", "zavex"};
    // The standard fixes this generator's sequence, and taking remainders avoids the library's
    // distributions, whose results may differ between implementations.
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % 16];
        text += rng() % 9 == 0 ? ".\n" : " ";
    }
    // The loop may overshoot by part of a word; the cut makes the length exact.
    text.resize(size);
    return text;
}

}  // namespace zavex::test
