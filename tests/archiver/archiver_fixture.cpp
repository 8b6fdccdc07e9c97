#include "archiver_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>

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

namespace {

uint32_t be(const std::string& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | uint8_t(b.at(at + size_t(i)));
    return v;
}

}  // namespace

StoredArchive read_stored(const std::string& bytes) {
    StoredArchive a;
    const size_t end = bytes.size();
    EXPECT_GE(end, 14u);
    if (end < 14) return a;
    EXPECT_EQ(bytes.substr(end - 14, 4), "\x04\x03\x02\x01");
    const uint32_t count = be(bytes, end - 10, 2), paths = be(bytes, end - 6, 2);
    a.banner = be(bytes, end - 8, 2);
    size_t dir_start = end - 14;
    if (paths > 0) {
        size_t lengths_at = end - 14 - 3 - 2 * paths;
        size_t total = 0;
        std::vector<size_t> lengths;
        for (uint32_t k = 0; k < paths; ++k) lengths.push_back(be(bytes, lengths_at + 2 * k, 2)), total += lengths.back();
        dir_start = lengths_at - 3 - total - 3;
        EXPECT_EQ(bytes.substr(dir_start, 3), "\x05\x04\x03");
        size_t at = dir_start + 3;
        for (size_t len : lengths) a.paths.push_back(bytes.substr(at, len)), at += len;
    }
    const size_t records = dir_start - 26 * size_t(count);
    size_t areas = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t r = records + 26 * i;
        EXPECT_EQ(bytes.substr(r, 3), "\x03\x02\x01");
        StoredMember m;
        const uint32_t path = be(bytes, r + 3, 2);
        if (path > 0 && path <= a.paths.size()) m.directory = a.paths[path - 1];
        m.name.resize(uint8_t(bytes[r + 5]));
        m.size = be(bytes, r + 6, 4);
        m.compressed = be(bytes, r + 10, 4);
        m.date = uint16_t(be(bytes, r + 14, 2));
        m.time = uint16_t(be(bytes, r + 16, 2));
        m.attrib = uint8_t(bytes[r + 18]);
        m.crc = be(bytes, r + 19, 4);
        areas += m.name.size() + m.compressed;
        a.members.push_back(m);
    }
    a.start = records - areas;
    uint64_t at = a.start;
    for (StoredMember& m : a.members) {
        m.name = bytes.substr(at, m.name.size());
        m.data_offset = at + m.name.size();
        at = m.data_offset + m.compressed;
    }
    return a;
}

std::map<std::string, FileState> snapshot(const std::string& root) {
    std::map<std::string, FileState> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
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
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % 16];
        text += rng() % 9 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

}  // namespace zavex::test
