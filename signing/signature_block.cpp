#include "signature_block.h"

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <vector>

#include "crc32.h"
#include "read_at.h"

namespace zavex {
namespace {

// End marks this close to the right one are taken for damaged ones.
constexpr size_t kDamagedMarkBits = 8;

void put_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(uint8_t(v >> shift));
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

size_t bits_from(const uint8_t* p, const char* mark) {
    size_t bits = 0;
    for (size_t i = 0; i < kSignatureMarkSize; ++i) bits += std::bitset<8>(p[i] ^ uint8_t(mark[i])).count();
    return bits;
}

// Bits from the signature's end mark; the extension area's end mark, which
// may stand in front of the members instead, is 8 bits away from it, so
// bytes nearer to that mark are not taken for a damaged signature block.
size_t bits_from_mark(const uint8_t* p) {
    const size_t bits = bits_from(p, kSignatureMark);
    return bits_from(p, format::kExtensionMark) <= bits ? kDamagedMarkBits + 1 : bits;
}

FoundBlock damaged(const std::string& problem) {
    FoundBlock b;
    b.state = BlockState::Damaged;
    b.problem = problem;
    return b;
}

}  // namespace

// The length stands on both sides of the text so that the block can be measured from either end.
std::string encode_signature_block(const std::string& text) {
    std::string block(kSignatureMark, kSignatureMarkSize);
    put_be32(block, uint32_t(text.size()));
    block += text;
    put_be32(block, crc32Of(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    put_be32(block, uint32_t(text.size()));
    block.append(kSignatureMark, kSignatureMarkSize);
    return block;
}

FoundBlock find_signature_block(int fd, uint64_t archive_start) {
    uint8_t tail[16];  // CRC, length, end mark
    // The smallest block, with an empty text, has 28 bytes; with less in front of the members
    // there is no room for one.
    if (archive_start < kSignatureBlockOverhead || !read_exactly(fd, archive_start - sizeof tail, tail, sizeof tail))
        return {};
    const size_t mark_bits = bits_from_mark(tail + 8);
    // Unrelated bytes usually differ in far more than 8 of the 64 bits. A mark with "z" for "Z"
    // differs in one bit and is reported as damaged.
    if (mark_bits > kDamagedMarkBits) return {};
    if (mark_bits > 0) return damaged("its end mark is damaged");
    const uint32_t length = be32(tail + 4);
    // Checked before the length is used, so the subtraction below cannot wrap and the buffer stays
    // within about 16 KiB.
    if (length > kLargestSignatureText || signature_block_size(length) > archive_start)
        return damaged("its length is impossible");
    FoundBlock b;
    b.size = signature_block_size(length);
    b.offset = archive_start - b.size;
    std::vector<uint8_t> head(kSignatureMarkSize + 4 + length);
    if (!read_exactly(fd, b.offset, head.data(), head.size())) return damaged("it cannot be read");
    if (std::memcmp(head.data(), kSignatureMark, kSignatureMarkSize) != 0) return damaged("its start mark is damaged");
    if (be32(head.data() + kSignatureMarkSize) != length) return damaged("its two lengths differ");
    const uint8_t* text = head.data() + kSignatureMarkSize + 4;
    if (crc32Of(text, length) != be32(tail)) return damaged("its CRC does not match");
    b.state = BlockState::Present;
    b.text.assign(reinterpret_cast<const char*>(text), length);
    return b;
}

std::optional<uint64_t> find_stray_signature_block(int fd, uint64_t file_size) {
    // Each chunk is read with the largest block behind it, so that a block
    // that starts in the chunk lies whole in the buffer.
    constexpr size_t kChunk = 1 << 20;
    constexpr size_t kLargestBlock = kLargestSignatureText + kSignatureBlockOverhead;
    std::vector<uint8_t> buffer(kChunk + kLargestBlock);
    // The end of the last text whose CRC was computed: a block that starts
    // inside it is passed over, so that no byte is checksummed twice and a
    // crafted file of overlapping candidates costs no more than its size.
    uint64_t checked_until = 0;
    for (uint64_t at = 0; at < file_size; at += kChunk) {
        const size_t size = size_t(std::min<uint64_t>(buffer.size(), file_size - at));
        if (!read_exactly(fd, at, buffer.data(), size)) return std::nullopt;
        const uint8_t* const end = buffer.data() + size;
        const uint8_t* const chunk_end = buffer.data() + std::min(kChunk, size);
        for (const uint8_t* p = buffer.data();
             (p = static_cast<const uint8_t*>(memmem(p, size_t(end - p), kSignatureMark, kSignatureMarkSize))) &&
             p < chunk_end;
             ++p) {
            const uint64_t block = at + uint64_t(p - buffer.data());
            if (block < checked_until || size_t(end - p) < kSignatureBlockOverhead) continue;
            const uint32_t length = be32(p + kSignatureMarkSize);
            if (length > kLargestSignatureText || signature_block_size(length) > size_t(end - p)) continue;
            // Lengths and marks first; the checksum only for a block whose
            // frame is whole.
            const uint8_t* text = p + kSignatureMarkSize + 4;
            const uint8_t* tail = text + length;  // CRC, length, end mark
            if (be32(tail + 4) != length || std::memcmp(tail + 8, kSignatureMark, kSignatureMarkSize) != 0) continue;
            checked_until = block + signature_block_size(length);
            if (crc32Of(text, length) == be32(tail)) return block;
        }
    }
    return std::nullopt;
}

}  // namespace zavex
