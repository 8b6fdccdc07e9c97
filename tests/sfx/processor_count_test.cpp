// The archive program and zavex extract decode on the processors they may
// use (blocks of a large member, and members ahead of the one being written
// on N workers): what they write, print and end with is the same on one, and
// with more workers than processors.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "extract_fixture.h"
#include "extraction.h"
#include "read_commands.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

struct Outcome {
    ProcessResult result;
    std::set<std::string> tree;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> stamps;  // each file's mode and time
};

// The tree under `root`, each file's bytes, mode and time.
void read_tree(const std::string& root, Outcome* o) {
    o->tree = tree_of(root);
    for (const std::string& name : o->tree) {
        if (name.back() == '/') continue;
        const std::string path = root + "/" + name;
        o->files[name] = read_file(path);
        struct stat st {};
        stat(path.c_str(), &st);
        o->stamps[name] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec);
    }
}

// Whether a run named a later member ahead of an earlier one: `later` (a
// name below the working folder) held `later_data` before `earlier` held
// `earlier_data` (either, in its turn, undoes or replaces the other's name).
struct NamedAheadWatch {
    std::string later, later_data, earlier, earlier_data;
    bool earlier_out = false, seen = false;  // in this run
    unsigned runs_seen = 0;
};

// (The name may be undone while it is read.)
bool holds(const std::string& path, const std::string& data) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != data.size() || ec) return false;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(data.size(), '\0');
    return in.read(bytes.data(), std::streamsize(bytes.size())) && bytes == data;
}

void note_named_ahead(const void* arg) {
    auto* w = const_cast<NamedAheadWatch*>(static_cast<const NamedAheadWatch*>(arg));
    if (w->earlier_out || w->seen) return;
    w->earlier_out = holds(w->earlier, w->earlier_data);
    w->seen = !w->earlier_out && holds(w->later, w->later_data);
}

class ProcessorCount : public ExtractTest {
protected:
    // Files in the working folder before each run (by name as extracted).
    std::map<std::string, std::string> present;
    // Watched in the runs on every processor, if set.
    NamedAheadWatch* watch = nullptr;

    // The prompt confirmed, then `answers` answer the questions.
    Outcome run_in_fresh_folder(const std::vector<std::string>& argv, bool one_cpu, const std::string& answers = "") {
        fs::remove_all(cwd);
        make_directory(cwd);
        for (const auto& [name, data] : present) {
            fs::create_directories(fs::path(at(name)).parent_path());
            write_file(at(name), data);
            set_mtime(at(name), default_member_time() - 86400);  // the same in every run
        }
        ProcessOptions options;
        options.cwd = cwd;
        options.stdin_data = "y" + answers;
        options.env = {"TZ=UTC"};
        options.one_cpu = one_cpu;
        if (watch && !one_cpu) {
            watch->earlier_out = watch->seen = false;
            options.while_running = note_named_ahead;
            options.while_running_arg = watch;
        }
        Outcome o{run_process(argv, options), {}, {}, {}};
        if (watch && !one_cpu) watch->runs_seen += watch->seen;
        read_tree(cwd, &o);
        return o;
    }

    static ExtractOptions verbose() {
        ExtractOptions options;
        options.verbosity = 2;
        return options;
    }

    // zavex extract's library in a child process pinned to one processor,
    // with `threads` in its budget: more workers than processors.
    Outcome extract_pinned(const std::string& archive_path, unsigned threads, ExtractOptions options = verbose()) {
        fs::remove_all(cwd);
        make_directory(cwd);
        const std::string out_file = home.path + "/pinned.out", err_file = home.path + "/pinned.err";
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(127);
            int cpu = 0;
            while (!CPU_ISSET(cpu, &set)) ++cpu;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0 || !std::freopen(out_file.c_str(), "w", stdout) ||
                !std::freopen(err_file.c_str(), "w", stderr))
                _exit(127);
            options.target_dir = cwd;
            options.threads = threads;
            const int code = extract_archive(archive_path, options);
            std::fflush(nullptr);
            _exit(code);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Outcome o;
        o.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.result.out = read_file(out_file);
        o.result.err = read_file(err_file);
        read_tree(cwd, &o);
        return o;
    }

    // zavex extract with 1 to 16 threads in its budget, on one processor;
    // returns the run with 16.
    Outcome expect_the_same_with_any_workers(const std::string& archive_path, const ExtractOptions& options = verbose()) {
        const Outcome one = extract_pinned(archive_path, 1, options);
        Outcome many;
        for (unsigned threads : {2u, 3u, 4u, 8u, 16u}) {
            many = extract_pinned(archive_path, threads, options);
            EXPECT_EQ(many.result.exit_code, one.result.exit_code) << threads;
            EXPECT_EQ(many.result.out, one.result.out) << threads;
            EXPECT_EQ(many.result.err, one.result.err) << threads;
            EXPECT_EQ(many.tree, one.tree) << threads;
            EXPECT_TRUE(many.files == one.files) << threads;
            EXPECT_EQ(many.stamps, one.stamps) << threads;
        }
        return many;
    }

    // Each run, on every processor and then on one, ends alike; returns the
    // runs on every processor.
    std::vector<Outcome> expect_the_same_on_one_processor(const std::vector<std::vector<std::string>>& runs,
                                                          const std::string& answers = "") {
        std::vector<Outcome> on_all;
        for (const auto& argv : runs) {
            const Outcome many = run_in_fresh_folder(argv, false, answers);
            const Outcome one = run_in_fresh_folder(argv, true, answers);
            const std::string what = ::testing::PrintToString(argv);
            EXPECT_EQ(many.result.exit_code, one.result.exit_code) << what;
            EXPECT_TRUE(many.result.out == one.result.out) << what;
            EXPECT_EQ(many.result.err, one.result.err) << what;
            EXPECT_EQ(many.tree, one.tree) << what;
            EXPECT_TRUE(many.files == one.files) << what;
            EXPECT_EQ(many.stamps, one.stamps) << what;
            on_all.push_back(many);
        }
        return on_all;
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
    expect_the_same_with_any_workers(sound);
    expect_the_same_with_any_workers(broken);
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

TEST_F(ProcessorCount, ManySmallMembersOnManyWorkers) {
    // Hundreds of members of a few bytes to a few KB in a few folders, with
    // their modes and times in the metadata record (the workers decode, write
    // and name new files ahead, many at a time), a damaged one among them: the archive
    // program ends there with every earlier member whole on disk, with its
    // mode and time, and nothing of it or after it; zavex extract goes on
    // past it.
    archive.paths = {"a\\", "b\\c\\"};
    archive.with_metadata = true;
    std::map<std::string, std::string> expected, before_damage;
    const size_t damaged = 301;
    for (size_t i = 0; i < 400; ++i) {
        const uint16_t path = uint16_t(i % 3);
        const std::string name = "f" + std::to_string(i);
        const std::string data = string_of(random_bytes(1 + (i * 37) % 3000, uint32_t(i + 100)));
        archive.members.push_back(member(name, data, path));
        archive.members.back().attrib |= i % 5 == 0 ? format::kAttribReadOnly : 0;
        archive.members.back().mode = i % 5 == 0 ? 0444 : 0644;
        archive.members.back().time = format::pack_time(8, uint16_t(i % 60), uint16_t(i % 30 * 2));
        const std::string shown = (path == 1 ? "a/" : path == 2 ? "b/c/" : "") + name;
        expected[shown] = data;
        if (i < damaged) before_damage[shown] = data;
    }
    const std::string sound = sfx();
    archive.members[damaged].wrong_crc = true;
    const std::string broken = write_sfx(home.path, build_trailer_bytes(archive), "broken.sfx");

    expect_the_same_on_one_processor({{sound}, {broken}, {broken, "-s"}, {built_program("zavex"), "extract", broken}});
    expect_the_same_with_any_workers(sound);
    expect_the_same_with_any_workers(broken);
    for (const char* threads : {"1", "2", "4", "8", "32"}) {
        const Outcome run = run_in_fresh_folder({built_program("zavex"), "extract", "-T", threads, sound}, false);
        EXPECT_EQ(run.result.exit_code, 0) << threads;
        EXPECT_TRUE(run.files == expected) << threads;
    }
    const Outcome broken_run = run_in_fresh_folder({broken}, false);
    EXPECT_NE(broken_run.result.exit_code, 0);
    EXPECT_TRUE(broken_run.files == before_damage);
    EXPECT_EQ(run_in_fresh_folder({broken}, true).stamps, broken_run.stamps);
    for (const auto& [name, stamp] : broken_run.stamps) {
        const size_t i = std::stoul(name.substr(name.rfind('f') + 1));
        EXPECT_EQ((std::stoul(stamp) & 0200) != 0, i % 5 != 0) << name;  // read-only members
    }
}

TEST_F(ProcessorCount, NamesTakenBeforeTheirTurnGiveTheSameRun) {
    // Hundreds of small members named ahead (the metadata record), every
    // seventh with the name of the member three before it (the workers may
    // name it ahead while the name is still free: its turn finds the name
    // taken, and the member is planned again as on one processor, a
    // question or "exists, kept"),
    // and some stored with a leading "\\" (its notice in its turn).
    archive.paths = {"a\\"};
    archive.with_metadata = true;
    std::map<std::string, std::string> last_of;
    for (size_t i = 0; i < 400; ++i) {
        const bool root = i % 50 == 25;
        const std::string name = (root ? "\\r" : "f") + std::to_string(i % 7 == 6 ? i - 3 : i);
        const std::string data = string_of(random_bytes(1 + (i * 53) % 2000, uint32_t(i + 7)));
        archive.members.push_back(member(name, data, uint16_t(root ? 0 : 1)));
        last_of[root ? name.substr(1) : "a/" + name] = data;
    }
    const std::string sound = sfx();
    expect_the_same_on_one_processor({{sound, "-v"}, {sound, "-o"}, {built_program("zavex"), "extract", "-v", sound},
                                      {built_program("zavex"), "extract", "-o", sound}});
    expect_the_same_with_any_workers(sound);
    // With -o every name ends with its last member's bytes.
    EXPECT_TRUE(run_in_fresh_folder({sound, "-o"}, false).files == last_of);
}

TEST_F(ProcessorCount, RefusedMembersGiveTheSameRun) {
    // Hundreds of small members named ahead (the metadata record), among
    // them members whose folder cannot be made (a file of the archive
    // stands where it would go), names that would leave the destination, and names longer than a
    // destination name may be: each refusal is reported in its turn, zavex's
    // reason for a folder once, as on one processor.
    archive.paths = {"a\\", "blocker\\sub\\"};
    archive.with_metadata = true;
    archive.members.push_back(member("blocker", "a file where a folder would be"));
    for (size_t i = 0; i < 300; ++i) {
        const std::string data = string_of(random_bytes(1 + (i * 71) % 1500, uint32_t(i + 11)));
        if (i % 9 == 4) archive.members.push_back(member("f" + std::to_string(i), data, 2));
        else if (i % 13 == 6) archive.members.push_back(member("..\\up" + std::to_string(i), data, 0));
        else if (i % 17 == 8) archive.members.push_back(member(std::string(255, 'n'), data, 1));
        else archive.members.push_back(member("f" + std::to_string(i), data, 1));
    }
    const std::string sound = sfx();
    expect_the_same_on_one_processor({{sound, "-v"}, {built_program("zavex"), "extract", "-vv", sound}});
    expect_the_same_with_any_workers(sound);
    const Outcome o = run_in_fresh_folder({sound}, false);
    EXPECT_EQ(o.result.exit_code, zavex::kExitMemberNotWritten) << o.result.err;
    EXPECT_NE(o.result.err.find("Could not Create Path: blocker\\sub\\\nSkipping: blocker\\sub\\f4\n"),
              std::string::npos)
        << o.result.err;
}

TEST_F(ProcessorCount, LargeMembersInFoldersStillToBeMade) {
    // Small members, then large ones (above what goes through the ring) in
    // a folder that the main thread makes only when it comes to them: the
    // workers decode them first, into unnamed files in the destination, and
    // the main thread names them in the folder it made. The last, larger than
    // all the rest together, is the main thread's own. One large member is
    // damaged in the second archive.
    archive.paths = {"small\\", "large\\"};
    std::map<std::string, std::string> expected, before_damage;
    std::string text;
    for (size_t line = 0; text.size() < 7000000; ++line) text += "line " + std::to_string(line * 7919 % 100003) + "\n";
    const size_t damaged = 21;
    for (size_t i = 0; i < 24; ++i) {
        const bool large = i >= 20;
        const std::string name = "f" + std::to_string(i);
        const std::string data = large ? text.substr(i * 1000, i == 23 ? 6900000 : 2100000 + i * 10000)
                                       : string_of(random_bytes(1000 + i * 3000, uint32_t(i + 7)));
        archive.members.push_back(member(name, data, uint16_t(large ? 2 : 1)));
        archive.members.back().stream = compress_member(data, 4, 20);
        archive.members.back().time = format::pack_time(9, uint16_t(i), 0);
        const std::string shown = (large ? "large/" : "small/") + name;
        expected[shown] = data;
        if (i < damaged) before_damage[shown] = data;
    }
    const std::string sound = sfx();
    archive.members[damaged].wrong_crc = true;
    const std::string broken = write_sfx(home.path, build_trailer_bytes(archive), "broken.sfx");

    expect_the_same_on_one_processor({{sound, "-v"}, {broken}, {broken, "-s"}, {built_program("zavex"), "extract", broken}});
    expect_the_same_with_any_workers(sound);
    expect_the_same_with_any_workers(broken);
    EXPECT_TRUE(run_in_fresh_folder({sound}, false).files == expected);
    const Outcome broken_run = run_in_fresh_folder({broken}, false);
    EXPECT_NE(broken_run.result.exit_code, 0);
    EXPECT_TRUE(broken_run.files == before_damage);
}


TEST_F(ProcessorCount, AFreshTreeEndsAtADamagedMemberAsOnOneProcessor) {
    // Some 2,500 small members in nested folders (named ahead by both
    // programs), none of them there at the start, one in the middle damaged,
    // in the middle of its folder and then first in its folder: the archive
    // program ends there with every earlier member whole, with its mode and
    // time, and nothing of it or after it, not even an empty folder; zavex
    // extract goes on past it.
    const TempDir fast(memory_folder());  // thousands of files made and read again: in memory where there is room
    cwd = fast.file("run");
    // Made by zavex create: its metadata record lets both programs name
    // files ahead.
    const CreatedTree tree = create_tree_archive(
        fast.path, 2500, [](size_t i) { return string_of(random_bytes(1 + (i * 53) % 1800, uint32_t(i + 5))); });
    const std::vector<std::string>& names = tree.names;
    const auto folder_of = [&](size_t i) { return names[i].substr(0, names[i].rfind('/')); };
    size_t first_in_folder = names.size() / 2;
    while (folder_of(first_in_folder) == folder_of(first_in_folder - 1)) ++first_in_folder;
    for (const size_t damaged : {first_in_folder + 5, first_in_folder}) {
        SCOPED_TRACE(names[damaged]);
        const std::string broken = damage_member(tree.archive, damaged);

        const std::vector<Outcome> runs =
            expect_the_same_on_one_processor({{broken}, {broken, "-v"}, {built_program("zavex"), "extract", broken}});
        const Outcome library = expect_the_same_with_any_workers(broken);
        const std::vector<std::string> before(names.begin(), names.begin() + long(damaged));
        std::vector<std::string> all_but_damaged = names;
        all_but_damaged.erase(all_but_damaged.begin() + long(damaged));
        for (const Outcome& o : {runs[0], runs[1]}) {
            EXPECT_EQ(o.result.exit_code, 125) << o.result.err;
            // The damaged member's folder, made in its turn, may stay.
            EXPECT_TRUE(holds_at_most_folders_of(o.tree, with_folders(before), names[damaged]));
        }
        EXPECT_EQ(runs[2].tree, with_folders(all_but_damaged)) << runs[2].result.err;
        EXPECT_EQ(library.tree, with_folders(all_but_damaged)) << library.result.err;
        for (size_t i = 0; i < names.size(); ++i) {
            if (i == damaged) continue;
            if (i < damaged) {
                EXPECT_TRUE(runs[0].files.at(names[i]) == tree.data[i]) << names[i];
            }
            EXPECT_TRUE(library.files.at(names[i]) == tree.data[i]) << names[i];
        }
        for (const auto& [name, stamp] : runs[0].stamps) {
            const size_t i = std::stoul(name.substr(name.rfind('m') + 1));
            EXPECT_EQ((std::stoul(stamp) & 0200) != 0, i % 7 != 0) << name;  // read-only members
        }
    }
}

TEST_F(ProcessorCount, QuestionsInAFreshTreeGiveTheSameRun) {
    // Some 1,500 tiny members in nested folders, made by zavex create (so
    // that the workers name new files ahead), none there at the start but
    // three names, each met by a question in its turn while the workers name
    // the members after it ahead: whatever the answers, the run ends as on
    // one processor, the answered names kept or replaced, every other member
    // whole with its mode and time. A damaged member among them, into the
    // working folder and into a target folder the run makes: every member
    // before it whole, nothing of it or after it (nothing at all of the
    // target).
    const TempDir fast(memory_folder());
    cwd = fast.file("run");
    const CreatedTree tree = create_tree_archive(
        fast.path, 1500, [](size_t i) { return "member " + std::to_string(i) + " " + std::string(i % 700, 'x'); });
    const std::vector<std::string>& names = tree.names;
    const size_t asked[] = {200, 701, 1300};
    for (const size_t i : asked) present[names[i]] = "there before the run\n";
    for (const std::string answers : {"yny", "nnn", "yyy"}) {
        SCOPED_TRACE(answers);
        const Outcome o = expect_the_same_on_one_processor({{tree.archive}, {tree.archive, "-v"}}, answers)[0];
        EXPECT_EQ(o.result.exit_code, 0) << o.result.err;
        EXPECT_EQ(o.tree, with_folders(names));
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t k = size_t(std::find(std::begin(asked), std::end(asked), i) - std::begin(asked));
            const bool kept = k < std::size(asked) && answers[k] == 'n';
            EXPECT_TRUE(o.files.at(names[i]) == (kept ? present[names[i]] : tree.data[i])) << names[i];
            if (!kept) {
                EXPECT_EQ(mtime_of(at(names[i])), tree.times[i]) << names[i];
            }
        }
    }
    expect_the_same_on_one_processor({{tree.archive, "-n"}, {tree.archive, "-o"}});

    present.clear();
    const size_t damaged = 900;
    const std::string broken = damage_member(tree.archive, damaged);
    const std::vector<Outcome> runs =
        expect_the_same_on_one_processor({{broken}, {broken, "--yes", "--target", "installed/app"}});
    EXPECT_EQ(runs[0].result.exit_code, 125) << runs[0].result.err;
    EXPECT_TRUE(holds_at_most_folders_of(
        runs[0].tree, with_folders(std::vector<std::string>(names.begin(), names.begin() + long(damaged))), names[damaged]));
    for (size_t i = 0; i < damaged; ++i) EXPECT_TRUE(runs[0].files.at(names[i]) == tree.data[i]) << names[i];
    EXPECT_EQ(runs[1].result.exit_code, 125) << runs[1].result.err;
    EXPECT_EQ(runs[1].tree, std::set<std::string>{});
}

TEST_F(ProcessorCount, NamesThatMeetInAFreshTree) {
    // Two members whose names meet, in folders not there at the start, with
    // hundreds of tiny members in other folders between them and the first
    // of the two slow to decode, so that workers name the later one ahead
    // (seen on disk) before the earlier one is out: in its turn the earlier
    // one clears its way, and the later one finds what the earlier one
    // made, as on one processor, whatever the overwrite option or answer.
    std::string slow;
    for (size_t line = 0; slow.size() < 600000; ++line) slow += "slow line " + std::to_string(line * 7919 % 10007) + "\n";
    const std::string slow_stream = compress_member(slow, 3, 1);
    const std::string later_data = "the later member\n";
    struct Meeting {
        const char* what;
        const char* earlier;  // stored names
        const char* later;
        bool junk_paths;
    } meetings[] = {
        {"a name stored twice", "same\\twice", "same\\twice", false},
        {"a file where a folder goes", "x", "x\\y", false},
        {"a folder where a file goes", "x\\y", "x", false},
        {"one name in two folders, with junk paths", "p\\dup", "q\\dup", true},
    };
    // Seen in one run at least (on two busy processors some of the
    // meetings are seldom named ahead long enough to be seen).
    NamedAheadWatch named_ahead{"", later_data, "", slow};
    for (const Meeting& m : meetings) {
        SCOPED_TRACE(m.what);
        archive = {};
        archive.with_metadata = true;
        sfx_path.clear();
        // A stored name's folder goes into the path table the first time.
        const auto add = [&](const std::string& stored, const std::string& data) {
            const size_t slash = stored.rfind('\\');
            uint16_t path = 0;
            if (slash != std::string::npos) {
                const std::string folder = stored.substr(0, slash + 1);
                const auto known = std::find(archive.paths.begin(), archive.paths.end(), folder);
                path = uint16_t(known - archive.paths.begin() + 1);
                if (known == archive.paths.end()) archive.paths.push_back(folder);
            }
            archive.members.push_back(member(slash == std::string::npos ? stored : stored.substr(slash + 1), data, path));
        };
        const auto add_fillers = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                add("fill" + std::to_string(i / 60) + "\\f" + std::to_string(i), "filler " + std::to_string(i) + "\n");
        };
        add_fillers(0, 20);
        add(m.earlier, slow);
        archive.members.back().stream = slow_stream;
        add_fillers(20, 320);
        add(m.later, later_data);
        add_fillers(320, 340);
        const std::string sound = sfx();

        std::vector<std::string> junk;
        if (m.junk_paths) junk.push_back("-j");
        const auto with = [&](std::vector<std::string> argv, const char* option) {
            argv.insert(argv.end(), junk.begin(), junk.end());
            if (*option) argv.push_back(option);
            return argv;
        };
        const std::vector<std::string> program = {sound}, zavex = {built_program("zavex"), "extract", sound};
        const auto shown = [&](std::string stored) {
            if (m.junk_paths) stored = stored.substr(stored.rfind('\\') + 1);
            std::replace(stored.begin(), stored.end(), '\\', '/');
            return stored;
        };
        named_ahead.later = at(shown(m.later));
        named_ahead.earlier = at(shown(m.earlier));
        watch = &named_ahead;
        // Questions answered "y", then the archive program's answered "n".
        std::vector<Outcome> runs = expect_the_same_on_one_processor(
            {with(program, ""), with(program, "-o"), with(program, "-n"), with(zavex, ""), with(zavex, "-o"),
             with(zavex, "-n")},
            "y");
        runs.push_back(expect_the_same_on_one_processor({with(program, "")}, "n")[0]);
        watch = nullptr;
        ExtractOptions options = verbose();
        options.junk_paths = m.junk_paths;
        runs.push_back(expect_the_same_with_any_workers(sound, options));
        options.overwrite = true;
        runs.push_back(expect_the_same_with_any_workers(sound, options));

        const bool same_name = shown(m.earlier) == shown(m.later);
        // Which runs above replace the earlier file with the later one.
        const bool replaced[] = {true, true, false, false, true, false, false, false, true};
        if (same_name) {
            const std::string asked = question(m.junk_paths ? shown(m.later) : m.later);
            for (const size_t r : {0u, 6u}) EXPECT_NE(runs[r].result.err.find(asked), std::string::npos) << runs[r].result.err;
        }
        for (size_t r = 0; r < runs.size(); ++r) {
            SCOPED_TRACE(r);
            const Outcome& o = runs[r];
            ASSERT_EQ(o.files.count(shown(m.earlier)), 1u) << o.result.err;
            EXPECT_TRUE(o.files.at(shown(m.earlier)) == (same_name && replaced[r] ? later_data : slow));
            if (!same_name) {
                EXPECT_EQ(o.files.count(shown(m.later)), 0u) << o.result.err;
            }
            EXPECT_EQ(o.files.size(), 341u);  // all the others
        }
    }
    EXPECT_GT(named_ahead.runs_seen, 0u);
}

}  // namespace
}  // namespace zavex::test
