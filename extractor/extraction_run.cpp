#include "extraction_run.h"

#include "deferred_entries.h"
#include "extract_member.h"
#include "member_decode.h"
#include "member_plan.h"
#include "member_prefetch.h"
#include "decoder.h"
#include "member_report.h"

namespace zavex {

void set_thread_budget(ExtractorState& state, unsigned threads) {
    state.threads = threads == 0 ? 1 : threads;
    state.decode = state.threads > 1 ? decodeMemberPipelined : decodeMember;
}

void load_archive(ExtractorState& state) {
    state.archive = read_archive(state.input, !state.settings.junk_paths);
    state.members.attach(fileno(state.input), state.archive);
    if (state.archive.extension.state == ExtensionState::Damaged) throw Failure{FailureKind::ExtensionArea};
    if (const std::string* body = state.archive.extension.body(format::kExtensionMetadata))
        state.archive.metadata = parse_metadata_record(*body, state.archive.number_of_files, state.archive.path_cnt);
    // Which stored folders get their stamps at the end: none without them.
    state.paths_written = std::vector<unsigned char>(state.archive.metadata.present ? state.archive.path_list.size() + 1 : 0);
    state.max_tabs = 0;
    // The widest "Extracting %s: " prefix in whole tab stops, over every member.
    for (const file_entry& member : state.archive.files) {
        const std::string* dir = state.settings.junk_paths ? nullptr : state.archive.member_path(member);
        const uint32_t L = dir ? uint32_t(dir->size()) : 0;
        const uint32_t maxt = (L + darch_len + member.filename_length) / 8;
        if (maxt > state.max_tabs) state.max_tabs = maxt;
    }
}

ListingTotals run_member_loop(ExtractorState& state, FILE* output, const MemberFailureHandler& on_failure,
                              const MemberDoneHandler& on_done) {
    ListingTotals totals;
    // Members are decoded ahead on the run's other processors while the loop runs.
    const std::unique_ptr<MemberPrefetch> prefetch = start_member_prefetch(state);
    struct Detach {
        ExtractorState& state;
        ~Detach() {
            state.prefetch = nullptr;
            state.decoder.spare = nullptr;  // the prefetch lent its processors
        }
    } detach{state};
    state.prefetch = prefetch.get();
    // A second thread for a member's blocks only on a processor that the
    // workers decoding ahead leave idle.
    state.decoder.spare = prefetch.get();
    for (file_entry& member : state.archive.files) {
        if (prefetch) prefetch->reached(size_t(&member - state.archive.files.data()));
        if (member.banner_file && !state.settings.list_only) continue;
        bool selected = false;
        try {
            selected = decompress_file(state, member, output) != 0;
        } catch (const Failure& failure) {
            if (!on_failure || failure.kind == FailureKind::WriteFailed) throw;
            on_failure(failure, member);
        }
        if (on_done) on_done(member);
        if (!selected) continue;
        ++totals.fcnt;
        totals.total_us += member.uncompressed_file_size;
        totals.total_cs += member.compressed_file_size;
    }
    if (!output && !state.settings.list_only) make_deferred_entries(state);
    flush_standard_output();
    return totals;
}

uint32_t check_members(ExtractorState& state, const MemberFailureHandler& on_damaged,
                       const MemberDoneHandler& on_done) {
    uint32_t checked = 0;
    for (file_entry& member : state.archive.files) {
        const std::string filename = read_stored_name(member, state.members);
        const MemberPlan plan = plan_member(state.settings, state.archive, member, filename, AT_FDCWD, true);
        note_matching_masks(state, plan.stored);
        if (plan.action == MemberAction::NotSelected) continue;
        ++checked;
        try {
            decode_member_checked(state.decoder, member, state.members, nullptr, state.decode, state.on_output);
        } catch (Failure& failure) {
            if (failure.kind == FailureKind::WriteFailed) throw;
            failure.member = plan.ffname;
            on_damaged(failure, member);
        }
        if (on_done) on_done(member);
    }
    return checked;
}

size_t report_unmatched_masks(const ExtractorState& state) {
    const ExtractSettings& s = state.settings;
    size_t unmatched = 0;
    for (size_t i = 0; i < s.filename_masks.size(); ++i) {
        if (i < state.include_mask_matched.size() && state.include_mask_matched[i]) continue;
        const std::string& typed = i < s.typed_include_masks.size() ? s.typed_include_masks[i] : s.filename_masks[i];
        if (state.reporter) state.reporter->unmatched_mask(typed);
        ++unmatched;
    }
    return unmatched;
}

}  // namespace zavex
