// A new file whose name another process takes while the member is written,
// between the plan and the file's naming: the member is refused as its
// plan's refusals are, through the run's reporter, the run goes on, and the
// other process's file stays as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "extract_fixture.h"
#include "extraction.h"

namespace zavex::test {
namespace {

// What the run said, in order: each event with its refusal and name.
struct Heard final : ExtractionReporter {
    struct Report {
        MemberEvent event;
        Refusal refusal;
        std::string name;
        bool operator==(const Report& o) const { return event == o.event && refusal == o.refusal && name == o.name; }
    };
    std::vector<Report> reports;
    void report(ExtractorState&, const MemberReport& r) override {
        reports.push_back({r.event, r.plan.refusal, r.plan.ffname});
    }
    bool allows_overwrite(const MemberPlan&) override { return false; }
    void unmatched_mask(const std::string&) override {}
    void leftover_folder(const std::string&) override {}
};

void PrintTo(const Heard::Report& r, std::ostream* os) {
    *os << int(r.event) << "/" << int(r.refusal) << " " << r.name;
}

class NameTaken : public ExtractTest {};

TEST_F(NameTaken, WhileTheMemberIsWrittenRefusesItAndKeepsTheOtherFile) {
    archive.members = {member("a.txt", std::string(200000, 'a')), member("b.txt", "bee")};
    ExtractorState state;
    Heard heard;
    state.reporter = &heard;
    state.settings.verbose = true;
    FILE* input = std::fopen(sfx().c_str(), "rb");
    ASSERT_NE(input, nullptr);
    state.input = input;
    load_archive(state);
    const int dir = open(cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    state.destination_dir = dir;
    bool taken = false;
    state.on_output = [&](size_t) {
        if (!std::exchange(taken, true)) write_file(at("a.txt"), "theirs");
    };
    run_member_loop(state, nullptr);
    close(dir);
    std::fclose(input);

    EXPECT_EQ(read_file(at("a.txt")), "theirs");
    EXPECT_EQ(read_file(at("b.txt")), "bee");
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"a.txt", "b.txt"}));  // nothing of the member is left
    EXPECT_EQ(state.unwritten_members, 1u);
    EXPECT_EQ(state.written_members.load(), 1u);
    using R = Heard::Report;
    EXPECT_EQ(heard.reports, (std::vector<R>{{MemberEvent::Writing, Refusal::None, "a.txt"},
                                             {MemberEvent::Refused, Refusal::NameTaken, "a.txt"},
                                             {MemberEvent::Writing, Refusal::None, "b.txt"},
                                             {MemberEvent::Written, Refusal::None, "b.txt"}}));
    // Worded as a file that cannot be opened: its name is taken.
    EXPECT_EQ(worded(refusal_wording(Refusal::NameTaken).archive_program, "a.txt"),
              "Could not open file: a.txt\nFor output, skipping.\n");
    EXPECT_EQ(worded(refusal_wording(Refusal::NameTaken).zavex, "a.txt", "", "File exists"),
              "zavex: a.txt: cannot create the file: File exists\n");
}

}  // namespace
}  // namespace zavex::test
