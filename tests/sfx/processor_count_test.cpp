// The archive program and zavex extract decode on a second processor when
// they may (blocks of a large member, and members ahead of the one being
// written): what they write, print and end with is the same on one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "extract_fixture.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

struct Outcome {
    ProcessResult result;
    std::set<std::string> tree;
    std::map<std::string, std::string> files;
};

class ProcessorCount : public ExtractTest {
protected:
    Outcome run_in_fresh_folder(const std::vector<std::string>& argv, bool one_cpu) {
        fs::remove_all(cwd);
        make_directory(cwd);
        ProcessOptions options;
        options.cwd = cwd;
        options.stdin_data = "y";
        options.env = {"TZ=UTC"};
        options.one_cpu = one_cpu;
        Outcome o{run_process(argv, options), tree_of(cwd), {}};
        for (const std::string& name : o.tree)
            if (name.back() != '/') o.files[name] = read_file(at(name));
        return o;
    }

    // Each run, on every processor and then on one, ends alike.
    void expect_the_same_on_one_processor(const std::vector<std::vector<std::string>>& runs) {
        for (const auto& argv : runs) {
            const Outcome many = run_in_fresh_folder(argv, false);
            const Outcome one = run_in_fresh_folder(argv, true);
            const std::string what = ::testing::PrintToString(argv);
            EXPECT_EQ(many.result.exit_code, one.result.exit_code) << what;
            EXPECT_TRUE(many.result.out == one.result.out) << what;
            EXPECT_EQ(many.result.err, one.result.err) << what;
            EXPECT_EQ(many.tree, one.tree) << what;
            EXPECT_TRUE(many.files == one.files) << what;
        }
    }
};

TEST_F(ProcessorCount, OneProcessorGivesTheSameRun) {
    // Members of many small blocks, so that blocks overlap, and a damaged one.
    const std::string text = string_of(random_bytes(450000, 3));
    SfxMember big = member("big.bin", text);
    big.stream = compress_member(text, 3, 1);
    SfxMember damaged = member("damaged.bin", text.substr(0, 250000));
    damaged.stream = compress_member(damaged.data, 3, 1);
    damaged.wrong_crc = true;
    archive.members = {member("small.txt", "small\n"), big, member("after.txt", "after\n")};
    const std::string sound = sfx();
    // First among the members large enough to be decoded ahead, the damaged
    // one is met by the second processor first.
    archive.members.insert(archive.members.begin() + 1, damaged);
    const std::string broken = write_sfx(home.path, build_trailer_bytes(archive), "broken.sfx");

    const std::vector<std::vector<std::string>> runs = {
        {sound}, {sound, "-s"}, {sound, "-v"}, {broken, "-v"}, {broken, "-s"},
        {built_program("zavex"), "extract", sound}, {built_program("zavex"), "extract", broken},
        {built_program("zavex"), "extract", "-p", sound},
    };
    expect_the_same_on_one_processor(runs);
    EXPECT_TRUE(run_in_fresh_folder({sound}, false).files.at("big.bin") == text);
}

TEST_F(ProcessorCount, MembersDecodedAheadGiveTheSameRun) {
    // Members of 4 KB to 300 KB, some of them text and quick to decode, with
    // small ones between them: on two processors the second thread and,
    // while it waits, the main thread decode members ahead, out of turn. One
    // of those is damaged in the second archive.
    const size_t sizes[] = {300000, 5000, 120, 80000, 200000, 9000, 64, 150000, 4096, 250000, 30000, 7000};
    std::string text;
    while (text.size() < 300000) text += "a line of text that repeats, " + std::to_string(text.size() % 97) + "\n";
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "m" + std::to_string(i) + ".bin";
        const std::string data =
            i % 3 == 1 ? text.substr(0, sizes[i]) : string_of(random_bytes(sizes[i], uint32_t(i + 10)));
        archive.members.push_back(member(name, data));
        expected[name] = data;
    }
    const std::string sound = sfx();
    archive.members[7].wrong_crc = true;
    const std::string broken = write_sfx(home.path, build_trailer_bytes(archive), "broken.sfx");

    const std::vector<std::vector<std::string>> runs = {
        {sound}, {sound, "-s"}, {broken, "-v"}, {broken, "-s"}, {built_program("zavex"), "extract", broken},
    };
    expect_the_same_on_one_processor(runs);
    EXPECT_TRUE(run_in_fresh_folder({sound}, false).files == expected);
    // The damaged member ends the run: the members before it are whole on
    // disk, it leaves no file (and no temporary one), none after it is made.
    std::map<std::string, std::string> before_damage;
    for (size_t i = 0; i < 7; ++i) {
        const std::string name = "m" + std::to_string(i) + ".bin";
        before_damage[name] = expected[name];
    }
    const Outcome broken_run = run_in_fresh_folder({broken}, false);
    EXPECT_NE(broken_run.result.exit_code, 0);
    EXPECT_TRUE(broken_run.files == before_damage);
}

}  // namespace
}  // namespace zavex::test
