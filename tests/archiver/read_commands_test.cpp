// zavex list, test and extract on archives that zavex made, damaged ones,
// ones behind other bytes and hand-made ones with unsafe names.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "archiver_fixture.h"
#include "crc32.h"
#include "member_encoder.h"
#include "trailer_layout.h"
#include "trailer_writer.h"

namespace zavex::test {
namespace {

// Runs the zavex program on a small archive and checks its exit codes, messages and the files it
// leaves. SetUp writes the inputs held in `data` and packs them into out.sfx, which the tests then
// read, damage, pad or extract. Expected results come from only(), found ones from contents();
// both map names to content hashes, so one comparison covers missing, extra and altered files.
// Tests that extract into "x" repeatedly must clear it between cases, or an earlier result would
// pass for a later one.
class ReadCommandsTest : public ArchiverTest {
protected:
    // The upper-case extension of b.TXT lets the mask tests tell matching that ignores case from
    // matching under -c.
    std::map<std::string, std::string> data = {
        {"in/a.txt", generated_text(30000, 21)},
        {"in/sub/b.TXT", generated_text(30000, 22)},
        {"in/sub/c.dat", string_of(random_bytes(20000, 23))},
    };

    void SetUp() override {
        for (const auto& [name, bytes] : data) put(name, bytes);
        const ProcessResult r = run({"create", "out.sfx", "in"});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // missing archive.
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // Files below `dir` with the hashes of their contents.
    std::map<std::string, size_t> contents(const std::string& dir) {
        std::map<std::string, size_t> out;
        // A missing folder counts as an empty one, so a failed extraction shows up as a plain
        // mismatch.
        if (!file_exists(at(dir))) return out;
        // std::hash need only be stable within one process, which holds here since both sides are
        // computed in the same run.
        for (const auto& [name, state] : snapshot(at(dir))) out[name] = std::hash<std::string>()(state.data);
        return out;
    }
    std::map<std::string, size_t> only(const std::vector<std::string>& names) {
        std::map<std::string, size_t> out;
        // at() throws for a name that is not in `data`, where operator[] would quietly add an
        // empty file to the expectation.
        for (const std::string& n : names) out[n] = std::hash<std::string>()(data.at(n));
        return out;
    }
};

// One way to spoil a member: `apply` edits the archive bytes in place, with `record` the offset of
// that member's record.
struct Damage {
    const char* what;
    std::function<void(std::string& bytes, const StoredMember& m, size_t record)> apply;
};

// Without a digest to refuse it first (an archive made elsewhere, or by an
// older zavex), extraction goes on past a damaged member.
TEST_F(ReadCommandsTest, DamagedMemberIsNamedAndTheOthersStillExtract) {
    const std::string good = without_extension_area(read_file(at("out.sfx")));
    const StoredArchive a = read_stored(good);
    ASSERT_EQ(a.members.size(), 3u);
    // The middle member of three is damaged, so an intact one on each side shows that the run
    // carries on. Index 1 here and in record(1) must mean the same member.
    const StoredMember& victim = a.members[1];
    ASSERT_EQ(victim.full_name(), "in\\sub\\b.TXT");
    const size_t victim_record = trailer_layout(good).record(1);
    const Damage damages[] = {
        {"bytes flipped in the compressed data",
         [](std::string& b, const StoredMember& m, size_t) {
             // XOR with a nonzero value changes each of the 16 bytes whatever it held. The range
             // stays inside the member only if it has at least 31 compressed bytes: with 31, the
             // last index is 15 + 15 = 30.
             for (size_t i = 0; i < 16; ++i) b[m.data_offset + m.compressed / 2 + i] ^= 0x55;
         }},
        {"stored CRC changed",
         [](std::string& b, const StoredMember&, size_t r) { b[r + format::kRecordCrc + 3] ^= 1; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from a new copy, so the damages do not add up.
        std::string bytes = good;
        d.apply(bytes, victim, victim_record);
        write_file(at("bad.sfx"), bytes, 0755);

        const ProcessResult tested = run({"test", "bad.sfx"});
        EXPECT_NE(tested.exit_code, 0);
        EXPECT_NE(tested.err.find("in/sub/b.TXT: damaged"), std::string::npos) << tested.err;
        EXPECT_EQ(tested.err.find("a.txt"), std::string::npos) << tested.err;
        EXPECT_EQ(tested.err.find("c.dat"), std::string::npos) << tested.err;
        // The summary of test is expected on standard output, that of extract on standard error.
        EXPECT_NE(tested.out.find("3 members tested, 1 damaged"), std::string::npos) << tested.out;

        // Into a folder that the run makes: nothing appears at all.
        std::filesystem::remove_all(at("x"));
        const ProcessResult whole = run({"extract", "bad.sfx", "-d", "x"});
        EXPECT_NE(whole.exit_code, 0);
        EXPECT_NE(whole.err.find("zavex: in/sub/b.TXT: damaged"), std::string::npos) << whole.err;
        // Comparing the whole listing also catches a leftover temporary beside "x".
        EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"bad.sfx", "in", "out.sfx"})) << whole.err;

        // Into a folder that is there: the run goes on past it.
        make_dirs(at("x"));
        const ProcessResult got = run({"extract", "bad.sfx", "-d", "x"});
        EXPECT_NE(got.exit_code, 0);
        EXPECT_NE(got.err.find("zavex: in/sub/b.TXT: damaged"), std::string::npos) << got.err;
        // The damaged new file is removed; "failed" counts it.
        EXPECT_EQ(contents("x"), only({"in/a.txt", "in/sub/c.dat"}));
        EXPECT_NE(got.err.find("2 members extracted, 0 kept, 0 skipped, 1 failed\n"), std::string::npos) << got.err;

        // A file it would replace stays as it was.
        std::filesystem::remove_all(at("x"));
        put("x/in/sub/b.TXT", "old contents", 0600);
        // Without -o the file would be kept merely because it exists, which would show nothing
        // about damage.
        const ProcessResult replaced = run({"extract", "-o", "bad.sfx", "-d", "x"});
        EXPECT_NE(replaced.exit_code, 0);
        EXPECT_NE(replaced.err.find("zavex: in/sub/b.TXT: damaged"), std::string::npos) << replaced.err;
        const std::map<std::string, FileState> after = snapshot(at("x"));
        ASSERT_EQ(after.count("in/sub/b.TXT"), 1u);
        EXPECT_EQ(after.at("in/sub/b.TXT"), (FileState{"old contents", false, kSomeTime}));
        // The word struct is needed because a function is also called stat.
        struct stat st {};
        EXPECT_EQ(stat(at("x/in/sub/b.TXT").c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The old file and the two intact members make three; a leftover partial file would make
        // four.
        EXPECT_EQ(after.size(), 3u);
    }
    EXPECT_EQ(run({"test", "out.sfx"}).exit_code, 0);
}

// The 5000 bytes in front shift the whole archive, yet the listing must be identical to that of
// the plain one.
TEST_F(ReadCommandsTest, ArchiveBehindOtherBytes) {
    write_file(at("padded"), string_of(random_bytes(5000, 9)) + read_file(at("out.sfx")));
    const ProcessResult plain = run({"list", "out.sfx"});
    const ProcessResult padded = run({"list", "padded"});
    EXPECT_EQ(padded.exit_code, 0);
    EXPECT_EQ(padded.out, plain.out);
    // Guards against two listings that are equal only because both lack the members.
    EXPECT_NE(plain.out.find("in/sub/c.dat"), std::string::npos) << plain.out;
    EXPECT_EQ(run({"test", "padded"}).exit_code, 0);
    ASSERT_EQ(run({"extract", "padded", "-d", "x"}).exit_code, 0);
    EXPECT_EQ(contents("x"), only({"in/a.txt", "in/sub/b.TXT", "in/sub/c.dat"}));
}

TEST_F(ReadCommandsTest, FilesThatAreNoArchive) {
    write_file(at("noise"), string_of(random_bytes(3000, 5)));
    for (const char* command : {"list", "test", "extract"}) {
        for (const char* file : {"noise", "missing"}) {
            const ProcessResult r = run({command, file});
            EXPECT_EQ(r.exit_code, 1) << command << " " << file;
            EXPECT_NE(r.err.find(std::string("zavex: ") + file), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "noise", "out.sfx"}));
}

TEST_F(ReadCommandsTest, SelectionByMasksAndPaths) {
    // Masks cross folder separators: "*.txt" reaches into in/sub. After -x, both masks exclude,
    // which leaves only b.TXT.
    const struct {
        std::vector<std::string> args;
        // The -j case is keyed by the bare name, so only() cannot build it. Its mask must match
        // the bare name too: on the full path, "*b*" would also take c.dat through the "b" of
        // "sub".
        std::map<std::string, size_t> expected;
    } cases[] = {
        {{"*.txt"}, only({"in/a.txt", "in/sub/b.TXT"})},
        {{"-c", "*.txt"}, only({"in/a.txt"})},
        {{"in\\\\sub\\\\*"}, only({"in/sub/b.TXT", "in/sub/c.dat"})},  // "\\" in a mask is a literal "\"
        {{"*", "-x", "*.dat", "*a.txt"}, only({"in/sub/b.TXT"})},
        {{"-j", "*b*"}, {{"b.TXT", std::hash<std::string>()(data.at("in/sub/b.TXT"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::filesystem::remove_all(at("x"));
        std::vector<std::string> args{"extract", "out.sfx", "-d", "x"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(contents("x"), c.expected);
    }
    std::filesystem::remove_all(at("x"));
    const ProcessResult piped = run({"extract", "-p", "out.sfx", "*.txt"});
    EXPECT_EQ(piped.exit_code, 0);
    // The contents follow each other with nothing between them. EXPECT_TRUE keeps a failure from
    // printing some 60000 bytes.
    EXPECT_TRUE(piped.out == data.at("in/a.txt") + data.at("in/sub/b.TXT"));
    EXPECT_EQ(names_in(home.path), (std::vector<std::string>{"in", "out.sfx"}));
}

// in/a.txt exists with other contents, older or newer than the member;
// in/sub/ does not exist.
TEST_F(ReadCommandsTest, ExistingFilesArePolicyDriven) {
    const std::string old_text = "existing\n";
    // The counts in each summary add up to the three members. With -f, members without an existing
    // file are skipped; -u writes them. Neither replaces an older file without -o, as the last
    // case shows for -u.
    const struct {
        std::vector<std::string> options;
        time_t existing_time;
        bool replaced;
        bool others_written;
        const char* message;  // on standard error, "" = none expected
        const char* summary;  // the last line on standard error
    } cases[] = {
        {{}, kSomeTime - 100, false, true, "in/a.txt: exists, kept (overwrite with -o)", "2 members extracted, 1 kept, 0 skipped, 0 failed"},
        {{"-o"}, kSomeTime + 100, true, true, "", "3 members extracted, 0 kept, 0 skipped, 0 failed"},
        {{"-n"}, kSomeTime - 100, false, true, "", "2 members extracted, 1 kept, 0 skipped, 0 failed"},
        {{"-f", "-o"}, kSomeTime - 100, true, false, "Does Not exist, Cannot Freshen", "1 member extracted, 0 kept, 2 skipped, 0 failed"},
        {{"-f", "-o"}, kSomeTime + 100, false, false, "Does Not exist, Cannot Freshen", "0 members extracted, 1 kept, 2 skipped, 0 failed"},
        {{"-u", "-o"}, kSomeTime - 100, true, true, "", "3 members extracted, 0 kept, 0 skipped, 0 failed"},
        {{"-u", "-o"}, kSomeTime + 100, false, true, "", "2 members extracted, 1 kept, 0 skipped, 0 failed"},
        {{"-u"}, kSomeTime - 100, false, true, "exists, kept", "2 members extracted, 1 kept, 0 skipped, 0 failed"},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label + (c.existing_time < kSomeTime ? "older file" : "newer file"));
        std::filesystem::remove_all(at("x"));
        put("x/in/a.txt", old_text, 0644, c.existing_time);
        std::vector<std::string> args{"extract", "out.sfx", "-d", "x"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = run(args);
        // Keeping or skipping a file is not an error.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(read_file(at("x/in/a.txt")) == (c.replaced ? data.at("in/a.txt") : old_text));
        EXPECT_EQ(file_exists(at("x/in/sub/b.TXT")), c.others_written);
        const std::string summary = std::string(c.summary) + "\n";
        if (*c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, summary);
        // Compares the tail only. The min() keeps the start from wrapping below zero when the
        // output is shorter than the summary: 10 bytes against 50 gives substr(0), not a huge
        // offset that throws.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), summary.size())), summary);
    }
    // Quiet: errors only, no kept files and no summary.
    std::filesystem::remove_all(at("x"));
    put("x/in/a.txt", old_text, 0644, kSomeTime - 100);
    // The same setup as the first case above, which does report the kept file.
    const ProcessResult quiet = run({"extract", "-q", "out.sfx", "-d", "x"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
}

// The same safety rules as the archive program: nothing lands outside the
// target folder.
TEST_F(ReadCommandsTest, UnsafeStoredNamesStayInsideTheTarget) {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"..\\", "up.txt"}, {"", "\\rooted.txt"}, {"", "C:drive.txt"}, {"a\\..\\..\\", "deep.txt"}, {"", "ok.txt"}};
    std::vector<MemberRecord> records;
    std::vector<std::string> streams, paths;
    for (const auto& [path, name] : members) {
        const std::string body = name + " body\n";
        MemberRecord r;
        if (!path.empty()) {
            paths.push_back(path);
            // Path indexes count from 1, hence the size after the push: "..\\" gets 1 and
            // "a\\..\\..\\" gets 2. Members without a path keep the default index.
            r.path_index = uint16_t(paths.size());
        }
        r.name = name;
        streams.push_back(string_of(compressBuffer(bytes_of(body))));
        r.uncompressed_size = uint32_t(body.size());
        // back() is this member's stream only because it was pushed just above.
        r.compressed_size = uint32_t(streams.back().size());
        r.date = format::pack_date(2003, 11, 2);
        r.attrib = format::kAttribArchive;
        // Sizes and CRC are correct, so a member can be refused only for its name.
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        records.push_back(r);
    }
    put("t/made.sfx", build_trailer(records, streams, paths, 0));
    make_dirs(at("t/x/deeper"));
    const ProcessResult r = zavex({"extract", "../made.sfx", "-d", "deeper"}, at("t/x"));
    EXPECT_EQ(r.exit_code, 1) << r.err;  // the unsafe members were not written
    EXPECT_NE(r.err.find("../up.txt: name with \"..\""), std::string::npos) << r.err;
    EXPECT_EQ(names_in(at("t")), (std::vector<std::string>{"made.sfx", "x"}));
    EXPECT_EQ(names_in(at("t/x")), std::vector<std::string>{"deeper"});
    // A leading backslash or "C:" is dropped and the rest written inside the target, while the
    // names with ".." are not written at all.
    EXPECT_EQ(names_in(at("t/x/deeper")), (std::vector<std::string>{"drive.txt", "ok.txt", "rooted.txt"}));
}

}  // namespace
}  // namespace zavex::test
