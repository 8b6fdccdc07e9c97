#include "archive_dir.h"

#include <sys/types.h>

#include <cstring>

#include "program_exit.h"

namespace zavex {

uint32_t number_of_files = 0;
uint32_t banner_file = 0;
uint32_t path_cnt = 0;
std::vector<std::string> path_list;
std::vector<file_entry> files;

namespace {

const char central_dir_signature[] = "\x04\x03\x02\x01";
const char file_entry_signature[] = "\x03\x02\x01";
const char path_dir_signature[] = "\x05\x04\x03";

[[noreturn]] void fail(int code, const char* message) {
    std::fputs(message, stderr);
    throw ProgramExit{code};
}

[[noreturn]] void fail_file_directory(uint32_t index) {
    std::fprintf(stderr, "Improper or Corrupted File Directory: %u\n", index);
    throw ProgramExit{210};
}

uint32_t get16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t get32(const unsigned char* p) { return get16(p) << 16 | get16(p + 2); }

// Reads up to `n` bytes at the current position; what cannot be read stays 0,
// so that the signature check after it fails.
void read_bytes(FILE* input, unsigned char* buf, size_t n) {
    std::memset(buf, 0, n);
    if (input) (void)std::fread(buf, 1, n, input);
}

// Positions the stream `distance` bytes before its end. A distance beyond
// the start leaves the stream at its end, where the next read finds nothing.
void seek_from_end(FILE* input, uint64_t distance) {
    if (!input) return;
    if (fseeko(input, -off_t(distance), SEEK_END) != 0) fseeko(input, 0, SEEK_END);
}

bool signature_matches(const unsigned char* p, const char* signature) {
    return std::memcmp(p, signature, std::strlen(signature)) == 0;
}

}  // namespace

void read_central_dir(uint32_t* nf, uint32_t* bf, uint32_t* pc, FILE* input) {
    const size_t tu = std::strlen(central_dir_signature);
    unsigned char buf[14];
    seek_from_end(input, 14);
    read_bytes(input, buf, sizeof buf);
    if (!input || !signature_matches(buf, central_dir_signature) || !signature_matches(buf + 14 - tu, central_dir_signature))
        fail(110, "Improper or Corrupted Central Directory\n");
    *nf = get16(buf + 4);
    *bf = get16(buf + 6);
    *pc = get16(buf + 8);
}

uint32_t read_path_dir(std::vector<std::string>* pathlist, uint32_t pathcnt, FILE* input) {
    if (pathcnt == 0) return 14;
    const uint32_t tu = uint32_t(std::strlen(path_dir_signature));
    unsigned char sig[3];
    uint64_t pdir_offset = 2 * uint64_t(pathcnt) + 2 * tu + 14;

    seek_from_end(input, pdir_offset);
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, path_dir_signature)) fail(210, "Improper or Corrupted Path Directory (1)\n");

    std::vector<uint32_t> pslist(pathcnt);
    for (uint32_t& len : pslist) {
        unsigned char b[2];
        read_bytes(input, b, 2);
        len = get16(b);
        pdir_offset += len;
    }
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, path_dir_signature)) fail(212, "Improper or Corrupted Path Directory (2)\n");

    pdir_offset += tu;
    seek_from_end(input, pdir_offset);
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, path_dir_signature)) fail(214, "Improper or Corrupted Path Directory (3)\n");

    if (pathlist) pathlist->assign(pathcnt, std::string());
    std::string path;
    for (uint32_t k = 0; k < pathcnt; ++k) {
        path.assign(pslist[k], '\0');
        read_bytes(input, reinterpret_cast<unsigned char*>(path.data()), path.size());
        // A path ends at its first NUL, as a stored string would.
        if (pathlist) (*pathlist)[k] = path.c_str();
    }
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, path_dir_signature)) fail(216, "Improper or Corrupted Path Directory (4)\n");
    return uint32_t(pdir_offset);
}

uint32_t read_dir_entry(uint32_t fcnt, fep f_entry, FILE* input) {
    const size_t slen = std::strlen(file_entry_signature);
    unsigned char buf[26];
    read_bytes(input, buf, sizeof buf);
    if (!signature_matches(buf, file_entry_signature) || !signature_matches(buf + 26 - slen, file_entry_signature))
        fail_file_directory(fcnt);
    f_entry->path = get16(buf + 3);
    f_entry->filename_length = buf[5];
    f_entry->uncompressed_file_size = get32(buf + 6);
    f_entry->compressed_file_size = get32(buf + 10);
    f_entry->file_date.FDate_word = uint16_t(get16(buf + 14));
    f_entry->file_time.FTime_word = uint16_t(get16(buf + 16));
    f_entry->attrib = buf[18];
    f_entry->crc = get32(buf + 19);
    f_entry->banner_file = 0;
    f_entry->mark_as_use = 1;
    return f_entry->filename_length + f_entry->compressed_file_size;
}

void read_archive_directory(FILE* input, bool keep_paths) {
    read_central_dir(&number_of_files, &banner_file, &path_cnt, input);
    path_list.clear();
    uint64_t total_offset = read_path_dir(keep_paths ? &path_list : nullptr, path_cnt, input);
    total_offset += 26 * uint64_t(number_of_files);
    seek_from_end(input, total_offset);
    files.assign(number_of_files, file_entry{});
    for (uint32_t i = 0; i < number_of_files; ++i) total_offset += read_dir_entry(i, &files[i], input);

    uint64_t file_size = 0;
    if (fseeko(input, 0, SEEK_END) == 0) file_size = uint64_t(ftello(input));
    for (uint32_t i = 0; i < number_of_files; ++i) {
        file_entry& member = files[i];
        // Positions are signed 32-bit distances from the end; one that lies
        // before the start of the file can only come from damaged sizes.
        if (total_offset > file_size || total_offset > uint64_t(INT32_MAX)) fail_file_directory(i);
        if (keep_paths && member.path > path_cnt) fail_file_directory(i);
        member.file_offset = int32_t(total_offset);
        total_offset -= member.filename_length + uint64_t(member.compressed_file_size);
    }
}

const std::string* member_path(const file_entry& member) {
    if (path_list.empty() || path_cnt == 0 || member.path == 0 || member.path > path_list.size()) return nullptr;
    return &path_list[member.path - 1];
}

std::string read_stored_name(const file_entry& member, FILE* input) {
    std::string name(member.filename_length, '\0');
    if (fseeko(input, -off_t(member.file_offset), SEEK_END) == 0) (void)std::fread(name.data(), 1, name.size(), input);
    return name.c_str();  // a stored name ends at its first NUL
}

std::string destination_name(const file_entry& member, const std::string& stored_name) {
    const std::string* dir = member_path(member);
    return dir ? *dir + stored_name : stored_name;
}

}  // namespace zavex
