#include "write_checks.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <vector>

#include "crc32.h"
#include "failure.h"
#include "member_plan.h"
#include "read_at.h"

namespace zavex {

namespace {

constexpr size_t kDigestChunk = 256 * 1024;

// The CRC of `size` bytes at `from`; false when they cannot all be read.
bool crc_of_span(int fd, uint64_t from, uint64_t size, uint32_t* crc) {
    std::vector<uint8_t> buffer(kDigestChunk);
    uint32_t reg = 0xFFFFFFFFu;
    while (size > 0) {
        const size_t n = size < buffer.size() ? size_t(size) : buffer.size();
        if (!read_exactly(fd, from, buffer.data(), n)) return false;
        reg = crcUpdateBuffer(reg, buffer.data(), n);
        from += n, size -= n;
    }
    *crc = ~reg;
    return true;
}

// Whether the run writes the member to a file: a link member is no file's
// bytes, nor is the banner member. Only a rule that keeps files or passes
// over names (-n, -f, -u) makes it depend on what is at the destination, so
// only then is the member planned in full (a stat beneath the destination
// each); masks need the stored name alone.
bool writes_file(const ExtractorState& state, const file_entry& member) {
    const ExtractSettings& s = state.settings;
    if (member.banner_file || is_link_member(member)) return false;
    if (rule_depends_on_destination(s.policy)) {
        const MemberPlan plan = plan_member(s, state.archive, member, read_stored_name(member, state.members),
                                            state.destination_dir, false);
        return plan.action == MemberAction::NewFile || plan.action == MemberAction::Replace ||
               plan.action == MemberAction::Ask;
    }
    if (s.filename_masks.empty() && s.exclude_masks.empty()) return true;
    const std::string name = read_stored_name(member, state.members);
    return member_selected(s, s.junk_paths ? name : state.archive.destination_name(member, name));
}

bool destination_space(int dir, struct statvfs* st) {
    return dir == AT_FDCWD ? statvfs(".", st) == 0 : fstatvfs(dir, st) == 0;
}

}  // namespace

void check_archive_digest(const ExtractorState& state) {
    const ExtensionArea& area = state.archive.extension;
    if (!area.digest) return;
    const int fd = fileno(state.input);
    struct stat st;
    uint32_t crc = 0;
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < area.members_start ||
        uint64_t(st.st_size) - area.members_start != area.digest->covered ||
        !crc_of_span(fd, area.members_start, area.digest->covered, &crc) || crc != area.digest->crc)
        throw Failure{FailureKind::DigestMismatch};
}

SpaceCheck space_for(const std::vector<uint64_t>& file_sizes, uint64_t block, uint64_t available) {
    SpaceCheck check;
    check.available = available;
    if (block == 0) block = 1;
    for (uint64_t size : file_sizes) check.needed += (size + block - 1) / block * block;
    return check;
}

void check_free_space(const ExtractorState& state) {
    struct statvfs fs;
    if (!destination_space(state.destination_dir, &fs)) return;
    std::vector<uint64_t> sizes;
    for (const file_entry& member : state.archive.files)
        if (writes_file(state, member)) sizes.push_back(member.uncompressed_file_size);
    const SpaceCheck check = space_for(sizes, fs.f_frsize, uint64_t(fs.f_bavail) * fs.f_frsize);
    if (check.enough()) return;
    Failure failure{FailureKind::NoSpace};
    failure.needed = check.needed;
    failure.available = check.available;
    throw failure;
}

}  // namespace zavex
