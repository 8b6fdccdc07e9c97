// Damaged copies of one small archive: cut at every length, and with single
// bits flipped all over its directories and in a sample of its member data.
// Every run of the extractor ends with a defined exit code and the message
// of that code (or succeeds where the damage is harmless), zavex answers 0
// or 1, and nothing is written outside the folder of the run. Under the
// sanitizer build the same runs check memory use too.
#include <gtest/gtest.h>

#include "hostile_support.h"
#include "trailer_layout.h"

using namespace zavex;
using namespace zavex::test;

namespace {

SfxMember text_member(const std::string& name, const std::string& data, uint16_t path_index) {
    SfxMember m;
    m.name = name;
    m.data = data;
    m.path_index = path_index;
    // Small blocks bound what a damaged stream can expand to.
    m.stream = compress_member(data, 4, 1);
    return m;
}

// A banner and two members under two paths, a few hundred bytes each.
struct SmallArchive {
    std::string trailer;
    size_t directories;  // where the member areas end and the file directory begins
};

SmallArchive small_archive() {
    SfxArchive a;
    a.paths = {"docs\\", "docs\\img\\"};
    std::string text;
    for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + " of the notes, aaaaaaaa\n";
    std::string binary;
    for (int i = 0; i < 200; ++i) binary += char(i % 7 == 0 ? 0xFF : i % 16);
    a.members = {text_member("banner", "Welcome.\n", 0), text_member("notes.txt", text, 1),
                 text_member("pic.bin", binary, 2)};
    a.banner = 1;
    SmallArchive s;
    s.trailer = build_trailer_bytes(a);
    s.directories = trailer_layout(s.trailer).file_dir;
    return s;
}

// The ways each damaged copy is run, in turn: listing, extraction without
// questions, members to standard output.
const std::vector<std::vector<std::string>> kModes = {{"-l"}, {"-o"}, {"-s"}};

class DamageSweep : public ::testing::Test {
protected:
    TempDir home;
    SfxFile sfx{home.path};
    std::string zavex_archive = home.file("copy.zvx");
    std::string zavex_dir = make_dir(home.file("zavex"));
    int runs = 0;

    // Runs one damaged trailer through the extractor and through zavex.
    void check(const std::string& trailer, const std::string& what) {
        sfx.set_trailer(trailer);
        const std::vector<std::string>& mode = kModes[runs++ % kModes.size()];
        const ProcessResult r = sfx.run(mode, "y");
        EXPECT_TRUE(ended_with_a_known_outcome(r)) << what << " " << mode[0];

        // zavex reads any file, so the copy for it needs no extractor in front.
        write_file(zavex_archive, "stub" + trailer);
        const ZavexCodes z = run_zavex(zavex_archive, zavex_dir + "/target");
        for (const int code : {z.list, z.test, z.extract})
            EXPECT_TRUE(code == 0 || code == 1) << what << ": zavex ended with " << code << "\n" << z.err;
        EXPECT_EQ(z.err.find("Sanitizer"), std::string::npos) << what << "\n" << z.err;

        EXPECT_EQ(names_in(home.path), (std::set<std::string>{"archive.sfx", "run", "copy.zvx", "zavex"})) << what;
        EXPECT_TRUE(names_in(zavex_dir) <= std::set<std::string>{"target"}) << what;
    }
};

TEST_F(DamageSweep, CutAtEveryLength) {
    const SmallArchive a = small_archive();
    for (size_t len = 0; len < a.trailer.size(); ++len) check(a.trailer.substr(0, len), "cut at " + std::to_string(len));
}

TEST_F(DamageSweep, EveryBitOfTheDirectoriesFlipped) {
    const SmallArchive a = small_archive();
    for (size_t bit = a.directories * 8; bit < a.trailer.size() * 8; ++bit) {
        std::string damaged = a.trailer;
        damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        check(damaged, "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8));
    }
}

// One bit of the banner's record makes its compressed size 4 KB larger: its
// decoding runs on into the members behind it, its blocks are then decoded
// on two threads, and both threads meet damage at about the same time. Those
// are the process's first failures; whichever thread throws first, every
// run ends with the message of its code.
TEST_F(DamageSweep, FailuresOnBothDecoderThreadsAtOnce) {
    std::string damaged = small_archive().trailer;
    const size_t field = trailer_layout(damaged).record(0) + format::kRecordCompressedSize;
    write_field(damaged, field, 4, read_field(damaged, field, 4) + 4096);
    sfx.set_trailer(damaged);
    for (int run = 0; run < 40; ++run) {
        const ProcessResult r = sfx.run({"-o"}, "y");
        ASSERT_TRUE(ended_with_a_known_outcome(r)) << "run " << run << ": exit code " << r.exit_code;
    }
}

TEST_F(DamageSweep, SampledBitsOfTheMemberDataFlipped) {
    const SmallArchive a = small_archive();
    // A stride prime to 8 reaches every bit position within a byte.
    for (size_t bit = 0; bit < a.directories * 8; bit += 19) {
        std::string damaged = a.trailer;
        damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        check(damaged, "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8));
    }
}

}  // namespace
