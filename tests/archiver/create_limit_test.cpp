// The archive's 2 GiB limit met as soon as the bytes packed pass it, with
// the limit lowered so that the test writes a few hundred kilobytes: the
// input being packed is named, and nothing is left on the disk.
#include <gtest/gtest.h>

#include "archiver_fixture.h"
#include "create_archive.h"
#include "embedded_stub.h"

// This test program packs in-process: a stand-in for the extractor program.
namespace zavex {
const unsigned char* embedded_stub_data() { return reinterpret_cast<const unsigned char*>("stub"); }
size_t embedded_stub_size() { return 4; }
}  // namespace zavex

namespace zavex::test {
namespace {

class CreateLimitTest : public ArchiverTest {
protected:
    // create with the archive's limit at `limit` bytes; returns its exit code
    // and leaves standard error in `err`.
    int create(uint64_t limit, unsigned threads, std::string* err) {
        CreateOptions o;
        o.output = at("out/o.sfx");
        o.collect.base_dir = home.path;
        o.inputs = {"in"};
        o.encoder.threads = threads;
        o.encoder.blockSize100k = 1;
        o.verbosity = 0;
        o.largest_archive = limit;
        testing::internal::CaptureStderr();
        const int code = create_archive(o);
        *err = testing::internal::GetCapturedStderr();
        return code;
    }
};

TEST_F(CreateLimitTest, RefusedAsSoonAsThePackedBytesPassTheLimitNamingTheInput) {
    put("in/a.txt", "small\n");
    put("in/noise.bin", string_of(random_bytes(3 << 20, 5)));
    put("in/z.txt", "last\n");
    make_dirs(at("out"));
    std::string err;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(create(1 << 20, threads, &err), 1);
        EXPECT_EQ(err, "zavex: " + at("in/noise.bin") + ": the archive would reach 2 GiB, the most the format can address\n");
        EXPECT_EQ(names_in(at("out")), std::vector<std::string>{});
    }
    // Under the limit the same inputs pack.
    EXPECT_EQ(create(8 << 20, 4, &err), 0) << err;
    EXPECT_EQ(stored_names("out/o.sfx"), (std::vector<std::string>{"in\\a.txt", "in\\noise.bin", "in\\z.txt"}));
}

}  // namespace
}  // namespace zavex::test
