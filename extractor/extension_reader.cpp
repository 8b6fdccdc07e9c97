#include "extension_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_format.h"
#include "crc32.h"
#include "read_at.h"

namespace zavex {

using namespace format;

namespace {

size_t bits_from(const uint8_t* p, const char* mark) {
    size_t bits = 0;
    for (size_t i = 0; i < kExtensionMarkSize; ++i) bits += size_t(__builtin_popcount(p[i] ^ uint8_t(mark[i])));
    return bits;
}

// Bits from the area's end mark; bytes nearer to the signature block's end
// mark (8 bits away) are not taken for a damaged area.
size_t bits_from_mark(const uint8_t* p) {
    const size_t bits = bits_from(p, kExtensionMark);
    return bits_from(p, kSignatureBlockMark) <= bits ? kDamagedExtensionMarkBits + 1 : bits;
}

uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) << 32 | get32(p + 4); }

// The tail of a signature block (its length and end mark) in front of the
// members: an end mark a few bits off still counts, nearer to the block's
// mark than to the area's.
struct BlockTail {
    bool seen = false;
    uint32_t length = 0;
};

BlockTail block_tail_before(int fd, uint64_t members_start) {
    uint8_t tail[4 + kSignatureBlockMarkSize];  // length, end mark
    if (members_start < kSignatureBlockOverhead || !read_exactly(fd, members_start - sizeof tail, tail, sizeof tail))
        return {};
    const size_t bits = bits_from(tail + 4, kSignatureBlockMark);
    if (bits > kDamagedExtensionMarkBits || (bits > 0 && bits_from(tail + 4, kExtensionMark) <= bits)) return {};
    return {true, get32(tail)};
}

// Where the area would end: in front of the signature block when the end
// of one stands before the members, else at the members. An end mark a few
// bits off still ends a (damaged) block whose length tells where the area
// is, so that its digest and command are not lost with the block.
uint64_t area_end_before(const BlockTail& block, uint64_t members_start) {
    if (!block.seen || block.length > kLargestSignatureBlockText) return members_start;
    const uint64_t size = block.length + uint64_t(kSignatureBlockOverhead);
    return size > members_start ? members_start : members_start - size;
}

// A block whose length is damaged does not tell where it starts: the area's
// end mark is then looked for right in front of the block's start mark,
// within the largest block there can be. Returns 0 when there is none.
uint64_t area_end_searched(int fd, uint64_t members_start) {
    const uint64_t window = kLargestSignatureBlockText + kSignatureBlockOverhead + kExtensionMarkSize;
    const uint64_t from = members_start > window ? members_start - window : 0;
    const size_t size = size_t(members_start - from);
    std::vector<uint8_t> bytes(size);
    if (!read_exactly(fd, from, bytes.data(), size)) return 0;
    // The last place where the area's end mark is followed by the block's
    // start mark; the area ends between them.
    constexpr size_t kMarks = kExtensionMarkSize + kSignatureBlockMarkSize;
    for (size_t end = size; end >= kMarks; --end) {
        const uint8_t* p = bytes.data() + end - kMarks;
        if (std::memcmp(p, kExtensionMark, kExtensionMarkSize) == 0 &&
            std::memcmp(p + kExtensionMarkSize, kSignatureBlockMark, kSignatureBlockMarkSize) == 0)
            return from + (end - kSignatureBlockMarkSize);
    }
    return 0;
}

const char* parse_command(const std::string& body, std::vector<std::string>* words) {
    if (body.empty() || body.back() != '\0') return "its command does not end with a NUL byte";
    for (size_t at = 0; at < body.size();) {
        const size_t nul = body.find('\0', at);
        if (nul == at) return "its command holds an empty word";
        words->push_back(body.substr(at, nul - at));
        at = nul + 1;
    }
    return nullptr;
}

// A damaged area keeps only where it lies and what is wrong with it.
ExtensionArea damaged(const ExtensionArea& found, const char* problem) {
    ExtensionArea area;
    area.state = ExtensionState::Damaged;
    area.problem = problem;
    area.start = found.start;
    area.end = found.end;
    area.members_start = found.members_start;
    return area;
}

}  // namespace

const std::string* ExtensionArea::body(uint8_t type) const {
    return type <= kLastKnownExtensionRecord && (types_found >> type & 1) ? &bodies[type] : nullptr;
}

const char* parse_extension_records(const uint8_t* records, size_t size, ExtensionArea* area) {
    for (size_t at = 0; at < size;) {
        if (size - at < kExtensionRecordHead) return "a record is cut short";
        const uint8_t type = records[at];
        const uint32_t length = get32(records + at + 1);
        at += kExtensionRecordHead;
        if (length > size - at) return "a record is longer than the area";
        ++area->records;
        if (type == 0 || type > kLastKnownExtensionRecord) {
            ++area->unknown_records;
        } else if (!area->body(type)) {
            area->bodies[type].assign(reinterpret_cast<const char*>(records + at), length);
            area->types_found |= 1u << type;
        }
        at += length;
    }
    if (const std::string* digest = area->body(kExtensionDigest)) {
        if (digest->size() != kExtensionDigestSize) return "its digest record is not 12 bytes";
        const uint8_t* p = reinterpret_cast<const uint8_t*>(digest->data());
        area->digest = ArchiveDigest{get64(p), get32(p + 8)};
    }
    if (const std::string* command = area->body(kExtensionCommand)) {
        if (const char* problem = parse_command(*command, &area->command)) return problem;
    }
    return nullptr;
}

namespace {

// Reads the area that ends at `end`, if one does, into `area`; returns what
// is wrong with it, or null (`area` is then present or absent).
const char* read_area(int fd, uint64_t end, ExtensionArea& area) {
    uint8_t tail[kExtensionTailSize];  // CRC, length, end mark
    if (end < kExtensionOverhead || !read_exactly(fd, end - sizeof tail, tail, sizeof tail)) return nullptr;
    const size_t mark_bits = bits_from_mark(tail + 8);
    if (mark_bits > kDamagedExtensionMarkBits) return nullptr;
    if (mark_bits > 0) return "its end mark is damaged";
    const uint32_t length = get32(tail + 4);
    if (length > kLargestExtensionRecords || extension_area_size(length) > end) return "its length is impossible";
    area.end = end;
    area.start = end - extension_area_size(length);
    std::vector<uint8_t> head(kExtensionMarkSize + 4 + size_t(length));
    uint8_t* bytes = head.data();
    if (!read_exactly(fd, area.start, bytes, head.size())) return "it cannot be read";
    if (std::memcmp(bytes, kExtensionMark, kExtensionMarkSize) != 0) return "its start mark is damaged";
    if (get32(bytes + kExtensionMarkSize) != length) return "its two lengths differ";
    const uint8_t* records = bytes + kExtensionMarkSize + 4;
    if (crc32Of(records, length) != get32(tail)) return "its CRC does not match";
    if (const char* problem = parse_extension_records(records, length, &area)) return problem;
    area.state = ExtensionState::Present;
    return nullptr;
}

// The area that ends at `end`, if one does.
ExtensionArea read_area_ending_at(int fd, uint64_t members_start, uint64_t end) {
    ExtensionArea area;
    area.members_start = members_start;
    if (const char* problem = read_area(fd, end, area)) area = damaged(area, problem);
    return area;
}

}  // namespace

ExtensionArea read_extension_area(int fd, uint64_t members_start) {
    const BlockTail block = block_tail_before(fd, members_start);
    ExtensionArea area = read_area_ending_at(fd, members_start, area_end_before(block, members_start));
    if (area.state != ExtensionState::Absent || !block.seen) return area;
    if (const uint64_t end = area_end_searched(fd, members_start)) area = read_area_ending_at(fd, members_start, end);
    return area;
}

}  // namespace zavex
