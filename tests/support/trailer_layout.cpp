/*
 * Locates the parts of an archive trailer by walking backwards from the end of the bytes, each
 * position derived from the one behind it. The central directory gives the counts, the counts
 * place the path and file directories, and the file records give the sizes that place the members.
 * Reads pass through check_field and backward steps through before, so damaged counts or sizes
 * raise an exception instead of giving a wrapped offset.
 */
#include "trailer_layout.h"

#include <cstring>
#include <stdexcept>

namespace zavex::test {
namespace {

// `from` - `distance`, which must not reach before the start.
size_t before(size_t from, uint64_t distance) {
    if (distance > from) throw std::out_of_range("trailer piece before the start of the file");
    return size_t(from - distance);
}

void check_field(const std::string& bytes, size_t at, size_t width) {
    if (width != 1 && width != 2 && width != 4) throw std::invalid_argument("field width");
    // Subtracting after the first test avoids overflow in at + width. For 10 bytes, at = 8 and
    // width = 4 leave 2 < 4, so it throws.
    if (at > bytes.size() || bytes.size() - at < width) throw std::out_of_range("field beyond the end of the file");
}

// Name length + compressed size of the member that the record at `record` describes.
uint64_t area_size(const std::string& bytes, size_t record) {
    // Summed in 64 bits, because a compressed size near the 32-bit limit plus a name length would
    // wrap.
    return read_field(bytes, record + format::kRecordNameLength, 1) +
           uint64_t(read_field(bytes, record + format::kRecordCompressedSize, 4));
}

}  // namespace

uint32_t read_field(const std::string& bytes, size_t at, size_t width) {
    check_field(bytes, at, width);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return width == 1 ? *p : width == 2 ? format::get16(p) : format::get32(p);
}

void write_field(std::string& bytes, size_t at, size_t width, uint32_t value) {
    check_field(bytes, at, width);
    auto* p = reinterpret_cast<unsigned char*>(&bytes[at]);
    if (width == 1) *p = static_cast<unsigned char>(value);
    else if (width == 2) format::put16(p, value);
    else format::put32(p, value);
}

bool signature_at(const std::string& bytes, size_t at, const char* signature) {
    const size_t size = std::strlen(signature);
    // A position too near the end gives false rather than an exception, unlike read_field.
    return at <= bytes.size() && bytes.size() - at >= size && bytes.compare(at, size, signature) == 0;
}

TrailerLayout trailer_layout(const std::string& bytes) {
    TrailerLayout l;
    l.central = before(bytes.size(), format::kCentralDirSize);
    l.member_count = read_field(bytes, l.central + format::kCentralMemberCount, 2);
    l.path_count = read_field(bytes, l.central + format::kCentralPathCount, 2);

    // With no paths these offsets all stay at the central directory, so the file directory below
    // ends there.
    l.path_dir = l.path_names = l.path_names_end = l.path_lengths = l.central;
    if (l.path_count > 0) {
        // The lengths are placed first, going back over a closing signature: their sum is needed
        // to find where the path directory starts.
        l.path_lengths = before(l.central, format::kPathSignatureSize + format::kPathLengthSize * l.path_count);
        uint64_t path_bytes = 0;
        for (uint32_t k = 0; k < l.path_count; ++k) path_bytes += read_field(bytes, l.path_length(k), 2);
        l.path_dir = before(l.central, format::path_directory_size(l.path_count, path_bytes));
        l.path_names = l.path_dir + format::kPathSignatureSize;
        l.path_names_end = before(l.path_lengths, format::kPathSignatureSize);
    }

    l.file_dir = before(l.path_dir, uint64_t(format::kRecordSize) * l.member_count);
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (uint32_t i = 0; i < l.member_count; ++i) total += sizes.emplace_back(area_size(bytes, l.record(i)));
    // Members lie back to back and end at the file directory, so the first start needs the total
    // of all sizes. With file_dir = 200 and sizes 30 and 50, the areas start at 120 and 150.
    size_t at = before(l.file_dir, total);
    for (const uint64_t size : sizes) {
        l.member_areas.push_back(at);
        at += size_t(size);
    }
    return l;
}

}  // namespace zavex::test
