/*
 * Parses an archive's trailer backwards from the end of the file, since every position is known
 * only as a distance from there. read_archive drives it: the central record gives the counts,
 * these give the size of the path directory, and both together locate the file records. The
 * distance grows with each directory and record read, then shrinks again member by member to give
 * each its position. The readers share the stream's position, so their order matters, and a failed
 * check throws Failure. The Archive methods afterwards resolve 1-based path and banner indexes.
 */
#include "archive_dir.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "failure.h"

namespace zavex {

using namespace format;

namespace {

[[noreturn]] void fail(FailureKind kind) { throw Failure{kind}; }

// `index` counts from 0, in the order of the records.
[[noreturn]] void fail_file_directory(uint32_t index) {
    Failure failure{FailureKind::FileDirectory};
    failure.record = index;
    throw failure;
}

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

bool signature_matches(const unsigned char* p, const char* signature, size_t size) {
    return std::memcmp(p, signature, size) == 0;
}

}  // namespace

// The record has a fixed size and carries its signature at both ends, so a cut or shifted trailer
// fails here before a count is used. A null `input` fails the same way, which lets the later
// readers rely on a stream.
void read_central_dir(uint32_t* nf, uint32_t* bf, uint32_t* pc, FILE* input) {
    const size_t tu = kCentralSignatureSize;
    unsigned char buf[kCentralDirSize];
    seek_from_end(input, kCentralDirSize);
    read_bytes(input, buf, sizeof buf);
    if (!input || !signature_matches(buf, kCentralSignature, tu) ||
        !signature_matches(buf + kCentralDirSize - tu, kCentralSignature, tu))
        fail(FailureKind::CentralDirectory);
    *nf = get16(buf + kCentralMemberCount);
    *bf = get16(buf + kCentralBannerIndex);
    *pc = get16(buf + kCentralPathCount);
}

// Returns the distance from the end of the file to the start of the path directory. The length
// table lies behind the path texts, so it is read first and its sum tells how far back the texts
// begin.
uint32_t read_path_dir(std::vector<std::string>* pathlist, uint32_t pathcnt, FILE* input) {
    // Without paths there are no signatures to check, and the file records end right at the
    // central record.
    if (pathcnt == 0) return kCentralDirSize;
    const uint32_t tu = kPathSignatureSize;
    unsigned char sig[kPathSignatureSize];
    uint64_t pdir_offset = kPathLengthSize * uint64_t(pathcnt) + 2 * tu + kCentralDirSize;

    seek_from_end(input, pdir_offset);
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, kPathSignature, tu)) fail(FailureKind::PathDirectory1);

    std::vector<uint32_t> pslist(pathcnt);
    for (uint32_t& len : pslist) {
        unsigned char b[kPathLengthSize];
        read_bytes(input, b, sizeof b);
        len = get16(b);
        pdir_offset += len;
    }
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, kPathSignature, tu)) fail(FailureKind::PathDirectory2);

    // Only one signature is added, because the one after the texts is the one already checked in
    // front of the lengths. With lengths 3 and 5 the distance grows by 8 plus one signature.
    pdir_offset += tu;
    seek_from_end(input, pdir_offset);
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, kPathSignature, tu)) fail(FailureKind::PathDirectory3);

    if (pathlist) *pathlist = std::vector<std::string>(pathcnt);
    for (uint32_t k = 0; k < pathcnt; ++k) {
        // The text is read even when it is not kept, because the signature after it is checked
        // from the stream's position.
        std::string path(pslist[k], '\0');
        read_bytes(input, reinterpret_cast<unsigned char*>(path.data()), path.size());
        // A path ends at its first NUL, as a stored string would.
        if (pathlist) (*pathlist)[k] = path.c_str();
    }
    read_bytes(input, sig, tu);
    if (!signature_matches(sig, kPathSignature, tu)) fail(FailureKind::PathDirectory4);
    return uint32_t(pdir_offset);
}

// Takes the next record in sequence and returns the bytes its member occupies, name plus
// compressed data. The position is left for read_archive, which knows it only after the last
// record.
uint32_t read_dir_entry(uint32_t fcnt, fep f_entry, FILE* input) {
    const size_t slen = kRecordSignatureSize;
    unsigned char buf[kRecordSize];
    read_bytes(input, buf, sizeof buf);
    if (!signature_matches(buf, kRecordSignature, slen) ||
        !signature_matches(buf + kRecordSize - slen, kRecordSignature, slen))
        fail_file_directory(fcnt);
    f_entry->path = get16(buf + kRecordPathIndex);
    f_entry->filename_length = buf[kRecordNameLength];
    f_entry->uncompressed_file_size = get32(buf + kRecordUncompressedSize);
    f_entry->compressed_file_size = get32(buf + kRecordCompressedSize);
    f_entry->file_date.FDate_word = uint16_t(get16(buf + kRecordDate));
    f_entry->file_time.FTime_word = uint16_t(get16(buf + kRecordTime));
    f_entry->attrib = buf[kRecordAttrib];
    f_entry->crc = get32(buf + kRecordCrc);
    f_entry->banner_file = 0;
    f_entry->mark_as_use = 1;
    return f_entry->filename_length + f_entry->compressed_file_size;
}

Archive read_archive(FILE* input, bool keep_paths) {
    Archive a;
    read_central_dir(&a.number_of_files, &a.banner_file, &a.path_cnt, input);
    uint64_t total_offset = read_path_dir(keep_paths ? &a.path_list : nullptr, a.path_cnt, input);
    total_offset += kRecordSize * uint64_t(a.number_of_files);
    // The path reader leaves the stream behind the path texts; the records lie in front of them
    // and are then read without further seeks.
    seek_from_end(input, total_offset);
    a.files = std::vector<file_entry>(a.number_of_files);
    for (uint32_t i = 0; i < a.number_of_files; ++i) total_offset += read_dir_entry(i, &a.files[i], input);

    // Stays 0 when the seek fails, so the first member's position is then refused.
    uint64_t file_size = 0;
    if (fseeko(input, 0, SEEK_END) == 0) file_size = uint64_t(ftello(input));
    a.file_size = file_size;
    // If the directories take 200 bytes and two members 100 and 50, the total starts at 350:
    // member 0 lies 350 from the end, member 1 lies 250, and 200 remains.
    for (uint32_t i = 0; i < a.number_of_files; ++i) {
        file_entry& member = a.files[i];
        // Positions are signed 32-bit distances from the end; one that lies
        // before the start of the file can only come from damaged sizes.
        if (total_offset > file_size || total_offset > uint64_t(INT32_MAX)) fail_file_directory(i);
        // Index 0 means no path, so an index equal to the count is still valid.
        if (keep_paths && member.path > a.path_cnt) fail_file_directory(i);
        member.file_offset = int32_t(total_offset);
        total_offset -= member.filename_length + uint64_t(member.compressed_file_size);
    }
    // Member 0 begins where the directories put it; with no members, that is
    // where the file directory begins.
    const uint64_t members_start = a.files.empty() ? file_size - std::min(file_size, total_offset)
                                                   : file_size - uint32_t(a.files[0].file_offset);
    a.extension = read_extension_area(fileno(input), members_start);
    return a;
}

const std::string* Archive::member_path(const file_entry& member) const {
    if (path_list.empty() || path_cnt == 0 || member.path == 0 || member.path > path_list.size()) return nullptr;
    return &path_list[member.path - 1];
}

// No separator is put in between: the stored path has to bring its own.
std::string Archive::destination_name(const file_entry& member, const std::string& stored_name) const {
    const std::string* dir = member_path(member);
    return dir ? *dir + stored_name : stored_name;
}

// An index beyond the member count is treated as no banner, not as damage.
const file_entry* Archive::banner() const {
    return banner_file != 0 && banner_file <= number_of_files ? &files[banner_file - 1] : nullptr;
}

file_entry* Archive::mark_banner() {
    if (!banner()) return nullptr;
    file_entry& member = files[banner_file - 1];
    member.banner_file = 1;
    return &member;
}

}  // namespace zavex
