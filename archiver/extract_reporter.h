// zavex's reporter for list and extract: names shown with "/" between
// folders (as masks take them back), a link listed as "name -> target", and
// a member that is not written explained with the system's reason, once a
// folder (the member wording table's second column). zavex asks no
// question: the policy it makes keeps an existing file and says so.
#pragma once
#include <set>
#include <string>

#include "extraction.h"

namespace zavex {

class ZavexReporter final : public ExtractionReporter {
public:
    // `quiet` (-q): kept files and leftovers are not reported. `list_modes`
    // (list -v): the listing shows the permissions extraction gives.
    explicit ZavexReporter(bool quiet, bool list_modes = false) : quiet_(quiet), list_modes_(list_modes) {}

    void report(ExtractorState& state, const MemberReport& report) override;
    bool allows_overwrite(const MemberPlan&) override { return false; }
    void unmatched_mask(const std::string& typed) override;
    void leftover_folder(const std::string& path) override;

private:
    void list(ExtractorState& state, const file_entry& member, const std::string& ffname);
    void refused(const ExtractorState& state, const MemberPlan& plan);

    bool quiet_;
    bool list_modes_;
    // The folders whose failure has been explained.
    std::set<std::string> failed_folders_;
};

}  // namespace zavex
