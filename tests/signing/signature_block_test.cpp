// Finding signature blocks: where the first member begins, and anywhere in
// a file whose members moved, in work bounded by the file's size.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "files.h"
#include "signature_block.h"

namespace zavex::test {
namespace {

// An open file holding `bytes`.
class OpenBytes {
public:
    explicit OpenBytes(const std::string& bytes) {
        write_file(dir_.file("f"), bytes);
        fd_ = open(dir_.file("f").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~OpenBytes() { close(fd_); }
    int fd() const { return fd_; }

private:
    TempDir dir_;
    int fd_ = -1;
};

std::optional<uint64_t> stray_in(const std::string& bytes) {
    const OpenBytes file(bytes);
    return find_stray_signature_block(file.fd(), bytes.size());
}

const std::string kBlock = encode_signature_block("untrusted comment: x\nline\ntrusted comment: y\nline\n");

// Twelve bytes, repeated: a start mark and a length whose end mark and
// second length fall on the next copies' marks and lengths. Every copy
// frames a block of 16,364 text bytes whose CRC does not match.
std::string overlapping_candidates(size_t size) {
    const uint32_t length = 16364;  // length + 16 is a multiple of 12
    std::string unit = "ZAVEXSIG";
    for (int shift = 24; shift >= 0; shift -= 8) unit += char(uint8_t(length >> shift));
    std::string out;
    while (out.size() < size) out += unit;
    return out;
}

TEST(StraySignatureBlock, FoundWhereverItLies) {
    const std::string filler(3u << 20, 'z');
    for (const size_t at : {size_t(0), size_t(1000), (size_t(1) << 20) - 30, (size_t(2) << 20) - 5,
                            filler.size()}) {
        const std::string bytes = filler.substr(0, at) + kBlock + filler.substr(at, 5000);
        EXPECT_EQ(stray_in(bytes), std::optional<uint64_t>(at)) << "at " << at;
    }
    EXPECT_EQ(stray_in(filler), std::nullopt);
    EXPECT_EQ(stray_in(kBlock.substr(0, kBlock.size() - 1)), std::nullopt);  // cut short
}

TEST(StraySignatureBlock, OverlappingCandidatesAreCheckedOnceAndDoNotHideALaterBlock) {
    const std::string crafted = overlapping_candidates(4u << 20);
    EXPECT_EQ(stray_in(crafted), std::nullopt);
    // A sound block behind the crafted bytes (past the last text checked).
    const std::string bytes = crafted + std::string(20000, 'z') + kBlock;
    EXPECT_EQ(stray_in(bytes), std::optional<uint64_t>(crafted.size() + 20000));
}

TEST(SignatureBlock, FoundWhereTheFirstMemberBegins) {
    const std::string bytes = "program" + kBlock + "members";
    const OpenBytes file(bytes);
    const FoundBlock b = find_signature_block(file.fd(), 7 + kBlock.size());
    EXPECT_EQ(int(b.state), int(BlockState::Present));
    EXPECT_EQ(b.offset, 7u);
    EXPECT_EQ(b.size, kBlock.size());
    EXPECT_EQ(int(find_signature_block(file.fd(), 3).state), int(BlockState::Absent));
}

}  // namespace
}  // namespace zavex::test
