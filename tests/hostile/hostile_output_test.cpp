// Hostile archives against what the programs print and how far they decode:
// members and banners that expand past their stored size, members that
// reach past their stored compressed size, crafted directories that would
// make zavex build gigabytes of names, and names and banners that hold
// terminal escapes.
#include <gtest/gtest.h>

#include <filesystem>

#include "crc32.h"
#include "extraction.h"
#include "hostile_support.h"

namespace fs = std::filesystem;
using namespace zavex;
using namespace zavex::test;

namespace {

uint32_t crc_of(const std::string& data) {
    return crc32Of(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// A member record for `data` with its own stream and CRC.
MemberRecord record_for(const std::string& name, const std::string& data, const std::string& stream) {
    MemberRecord r;
    r.name = name;
    r.uncompressed_size = uint32_t(data.size());
    r.compressed_size = uint32_t(stream.size());
    r.crc = crc_of(data);
    return r;
}

class HostileOutput : public ::testing::Test {
protected:
    TempDir home;
    SfxFile sfx{home.path};

    ProcessResult zavex(const std::vector<std::string>& args, const ProcessOptions& options = {}) const {
        std::vector<std::string> argv{built_program("zavex")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, options);
    }
};

// A member whose stream decodes to 4 MB, stored as 0 bytes with the CRC of
// the 4 MB: written to standard output, nothing of it appears and the run
// ends as a damaged member.
TEST_F(HostileOutput, BombToStandardOutputStopsAtItsStoredSize) {
    const std::string content(4'000'000, 'z');
    const std::string stream = compress_member(content);
    MemberRecord bomb = record_for("bomb", content, stream);
    bomb.uncompressed_size = 0;
    sfx.set_trailer(build_trailer({bomb}, {stream}, {}, 0));
    const ProcessResult r = sfx.run({"-s"}, "y");
    EXPECT_EQ(r.exit_code, 125) << r.err;
    EXPECT_TRUE(ended_with_a_known_outcome(r));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, prompt_text(1, sfx.path()).size()), prompt_text(1, sfx.path()));
}

// A banner stored as 20 bytes whose stream decodes to 4 MB: 20 bytes are
// shown, the run ends before the question, and nothing is extracted.
TEST_F(HostileOutput, BannerBombStopsBeforeTheQuestion) {
    const std::string content(4'000'000, 'b');
    const std::string stream = compress_member(content);
    MemberRecord banner = record_for("banner", content, stream);
    banner.uncompressed_size = 20;
    const std::string data = "data";
    const std::string data_stream = compress_member(data);
    sfx.set_trailer(build_trailer({banner, record_for("a.txt", data, data_stream)}, {stream, data_stream}, {}, 1));
    const ProcessResult r = sfx.run({}, "y");
    EXPECT_EQ(r.exit_code, 125) << r.err;
    EXPECT_TRUE(ended_with_a_known_outcome(r));
    EXPECT_EQ(r.out, std::string(20, 'b'));
    EXPECT_TRUE(fs::is_empty(sfx.run_dir()));
}

// Members of compressed size 0 and empty names all start where the last
// member's stream starts. Each of them must fail on its own bytes (there
// are none) instead of decoding the next member's.
TEST_F(HostileOutput, MemberReadsNoFurtherThanItsCompressedSize) {
    const std::string data = "the only stream\n";
    const std::string stream = compress_member(data);
    MemberRecord empty = record_for("", data, "");
    const MemberRecord last = record_for("last.txt", data, stream);
    const std::string trailer = build_trailer({empty, empty, empty, last}, {"", "", "", stream}, {}, 0);
    sfx.set_trailer(trailer);
    const ProcessResult r = sfx.run({"-s"}, "y");
    EXPECT_EQ(r.exit_code, 100) << r.err;
    EXPECT_TRUE(ended_with_a_known_outcome(r));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, prompt_text(4, sfx.path()).size()), prompt_text(4, sfx.path()));

    const std::string archive = home.file("copy.zvx");
    write_file(archive, trailer);
    const ProcessResult tested = zavex({"test", archive});
    EXPECT_EQ(tested.exit_code, 1) << tested.err;
    EXPECT_EQ(tested.out, "4 members tested, 3 damaged\nnot signed\n");
    size_t reports = 0;
    for (size_t at = 0; (at = tested.err.find("damaged: data ends unexpectedly", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, 3u) << tested.err;
}

// 20,000 members under one path of 60,000 bytes: zavex test would need
// 1.2 GB to hold every member's name at once. (Measured, not limited: an
// address-space limit would stop the sanitizers' own mappings.)
TEST_F(HostileOutput, ZavexTestBuildsNamesOnlyToPrintThem) {
    constexpr size_t kMembers = 20000;
    const std::string data = "x";
    const std::string stream = compress_member(data, 0, 1);
    std::vector<MemberRecord> records;
    std::vector<std::string> streams;
    for (size_t i = 0; i < kMembers; ++i) {
        records.push_back(record_for(std::to_string(i), data, stream));
        records.back().path_index = 1;
        streams.push_back(stream);
    }
    const std::string archive = home.file("names.zvx");
    write_file(archive, build_trailer(records, streams, {std::string(60000, 'p') + "\\"}, 0));
    const ProcessResult tested = zavex({"test", archive});
    EXPECT_EQ(tested.exit_code, 0) << tested.err.substr(0, 300);
    EXPECT_EQ(tested.out, "20000 members tested, 0 damaged\nnot signed\n");
    EXPECT_LT(tested.peak_memory_kb, 400L << 10);
}

// Sizes whose sums pass 2^32: zavex sums them in 64 bits and takes its
// ratios in 64 bits; the archive program's totals and ratios wrap as they
// always have.
TEST_F(HostileOutput, ListingTotalsBeyondFourGigabytes) {
    MemberRecord big;
    big.name = "big";
    big.uncompressed_size = 0xFFFFFFF0u;
    big.compressed_size = 2;
    MemberRecord other = big;
    other.name = "other";
    const std::string trailer = build_trailer({big, other}, {"ab", "cd"}, {}, 0);
    const std::string archive = home.file("big.zvx");
    write_file(archive, trailer);
    const ProcessResult listed = zavex({"list", archive});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(" 8589934560         4 100%                  2 Files\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(" 4294967280         2 100% "), std::string::npos) << listed.out;
    sfx.set_trailer(trailer);
    const ProcessResult sfx_listed = sfx.run({"-l"});
    EXPECT_EQ(sfx_listed.exit_code, 0) << sfx_listed.err;
    EXPECT_NE(sfx_listed.out.find(" 4294967264         4   0%                  2 Files\n"), std::string::npos)
        << sfx_listed.out;
    EXPECT_NE(sfx_listed.out.find(" 4294967280         2   0% "), std::string::npos) << sfx_listed.out;
}

// A name that moves the cursor up, returns and clears the line, to hide
// itself behind a harmless one; another with DEL.
const std::string kHidingName = "evil\x1b[1A\r\x1b[2Kharmless.txt";
const std::string kHidingShown = "evil\\x1B[1A\\x0D\\x1B[2Kharmless.txt";
const std::string kDelName = std::string("del\x7f") + "x";
const std::string kDelShown = "del\\x7Fx";

TEST_F(HostileOutput, EscapesInNamesAreShownNotSent) {
    SfxArchive a;
    a.paths = {"p\x1b]0;title\x07\\"};
    a.members = {make_member(kHidingName, "one"), make_member(kDelName, "two"), make_member("plain.txt", "three", 1)};
    const std::string trailer = build_trailer_bytes(a);
    sfx.set_trailer(trailer);
    const std::string shown_path = "p\\x1B]0;title\\x07\\";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-l"}, std::vector<std::string>{"-v"}}) {
        const ProcessResult r = sfx.run(args, "y");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        for (const std::string& shown : {kHidingShown, kDelShown, shown_path + "plain.txt"})
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x7f'), std::string::npos) << r.out;
    }
    // The files themselves keep their names.
    EXPECT_EQ(read_file(sfx.run_dir() + "/" + kHidingName), "one");
    EXPECT_EQ(read_file(sfx.run_dir() + "/" + kDelName), "two");
    // The overwrite question names them the same way.
    const ProcessResult asked = sfx.run({}, "ynnn");
    EXPECT_NE(asked.err.find("File: " + kHidingShown + "\nAlready Exists. Overwrite? y/n \n"), std::string::npos)
        << asked.err;
    EXPECT_EQ(asked.err.find('\x1b'), std::string::npos) << asked.err;

    const std::string archive = home.file("copy.zvx");
    write_file(archive, trailer);
    for (const char* command : {"list", "test"}) {
        const ProcessResult r = zavex({command, "-v", archive});
        EXPECT_EQ(r.exit_code, 0) << command << r.err;
        EXPECT_NE(r.out.find(kHidingShown), std::string::npos) << command << "\n" << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << command << "\n" << r.out;
    }
}

// A banner keeps its tabs and line ends, but an escape that would hide the
// title, the count and the question is shown, not sent.
TEST_F(HostileOutput, EscapesInTheBannerAreShownNotSent) {
    SfxArchive a;
    a.members = {make_member("banner", "Title\tone\r\nline two\n\x1b[8m"), make_member("a.txt", "a")};
    a.banner = 1;
    sfx.set_trailer(build_trailer_bytes(a));
    const ProcessResult r = sfx.run({}, "y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Title\tone\r\nline two\n\\x1B[8m" + prompt_text(1, sfx.path()));
}

}  // namespace
