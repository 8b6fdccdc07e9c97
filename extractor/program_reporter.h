// The archive program's reporter: its own texts for what becomes of each
// member (the member wording table's first column), its -v lines, and its
// question about an existing name, asked on the terminal.
#pragma once
#include "extraction.h"

namespace zavex {

class ProgramReporter final : public ExtractionReporter {
public:
    void report(ExtractorState& state, const MemberReport& report) override;
    bool allows_overwrite(const MemberPlan& plan) override;
    void unmatched_mask(const std::string& typed) override;
    void leftover_folder(const std::string& path) override;
};

}  // namespace zavex
