/*
 * Pulls source bytes into a window of up to 64 bits for the bit reads and passes output to a file;
 * a short read or write ends decoding with a DecodeError.
 */
#include "bit_stream.h"

#include <cerrno>
#include <cstring>

#include "crc32.h"

namespace zavex {

ByteSource memorySource(const uint8_t* data, size_t len) {
    ByteSource src;
    src.next = data;
    src.end = data + len;
    return src;
}

namespace {
// A stream that refuses bytes stops the decoder: nothing after it counts.
void writeToFile(void* context, const uint8_t* data, size_t len) {
    // Cleared so that an older error is not reported as this write's.
    errno = 0;
    if (std::fwrite(data, 1, len, static_cast<FILE*>(context)) != len)
        throw DecodeError{kOutputRefused, 0, errno ? errno : EIO};
}
}  // namespace

ByteSink fileSink(FILE* out) {
    ByteSink sink;
    sink.write = writeToFile;
    sink.context = out;
    return sink;
}

BitStream* bsOpenReadStream(DecoderState& s, ByteSource& stream) {
    s.bitStream = BitStream{};
    s.bitStream.handle = &stream;
    s.bitStream.mode = 'r';
    return &s.bitStream;
}

void bsFill(BitStream& bs, int needed) {
    ByteSource& src = *bs.handle;
    while (bs.bitCount <= 56) {
        if (src.next == src.end) {
            if (!src.refill || !src.refill(src) || src.next == src.end) break;
        }
        bs.window = (bs.window << 8) | *src.next++;
        bs.bitCount += 8;
        ++bs.bytesPulled;
    }
    // The loop reads ahead, so meeting the end of input is an error only if this call's bits are
    // lacking.
    if (bs.bitCount < needed) throw DecodeError{kStreamEOF};
}

int32_t bsGetBit(BitStream& bs) { return int32_t(bsGetBits(bs, 1)); }

uint8_t bsGetUChar(BitStream& bs) { return uint8_t(bsGetBits(bs, 8)); }

void bsClose(BitStream&) {}

// Whole bytes still in the window are not counted: 10 pulled with 19 bits left gives 10 - 2 = 8.
uint64_t bsBytesConsumed(const BitStream& bs) { return bs.bytesPulled - uint64_t(bs.bitCount / 8); }

void updateCRC(DecoderState& s, uint8_t ch) { s.globalCrc32 = crcUpdateByte(s.globalCrc32, ch); }

}  // namespace zavex
