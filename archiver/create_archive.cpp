#include "create_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "archive_format.h"
#include "archive_limits.h"
#include "archive_signature.h"
#include "crc32.h"
#include "create_error.h"
#include "dos_time.h"
#include "embedded_stub.h"
#include "extension_area.h"
#include "extension_writer.h"
#include "fs_names.h"
#include "interrupt_cleanup.h"
#include "member_encoder.h"
#include "name_list.h"
#include "ordered_pool.h"
#include "printable.h"
#include "progress_line.h"
#include "sign_commands.h"
#include "trailer_writer.h"
#include "unique_file.h"
#include "wording.h"

namespace zavex {
namespace {

// Members of at least this many full blocks are compressed one at a time
// with their blocks sorted in parallel; smaller ones are compressed side by
// side.
constexpr uint64_t kParallelBlocksFrom = 4;
// Small members go to the threads in batches of up to this many bytes (and
// members), so that starting a task does not cost more than the work.
constexpr uint64_t kBatchBytes = 1 << 18;
constexpr size_t kBatchMembers = 256;
// The input bytes of the batches taken and not yet written, per thread: what
// waits in memory behind a slow batch.
constexpr uint64_t kBytesUnderWayPerThread = uint64_t(8) << 20;

// The temporary names an archive OUTPUT is written under: OUTPUT.zavex-
// and six characters.
constexpr char kTemporarySuffix[] = ".zavex-XXXXXX";

// Temporary archives beside OUTPUT that earlier runs left when they were
// stopped before the end: named, never removed.
std::vector<std::string> leftover_temporaries(const std::string& output) {
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    const std::string prefix = output.substr(slash == std::string::npos ? 0 : slash + 1) + ".zavex-";
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(slash == std::string::npos ? name : folder + name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// The archive being written under a temporary name beside OUTPUT; removed
// unless it was renamed into place, also on an interrupt.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const std::string& output) : path_(output + kTemporarySuffix) {
        install_interrupt_cleanup();
        const int fd = mkstemp(path_.data());
        if (fd < 0) throw CreateError(output + ": cannot create: " + std::strerror(errno));
        remove_on_interrupt(AT_FDCWD, path_.c_str());
        file_.reset(fdopen(fd, "wb"));
        if (!file_) {
            close(fd);
            discard();
            throw CreateError(output + ": cannot create: " + std::strerror(errno));
        }
    }
    ~TemporaryOutput() { discard(); }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    FILE* file() const { return file_.get(); }
    // The archive's bytes reach the disk, then it takes its name.
    void commit(const std::string& output) {
        int error = 0;
        // The stream is released from file_ so that the result of closing it can be checked. Any
        // failure before the rename leaves path_ set, and the destructor then removes the file.
        FILE* f = file_.release();
        // Syncing comes before the rename, so that the output's name does not come to stand for
        // data that is not yet on disk. The first error is the one reported.
        if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) error = errno;
        if (std::fclose(f) != 0 && !error) error = errno;
        if (error) throw CreateError(output + ": write failed: " + std::strerror(error));
        // The mask can only be read by setting it, so it is put back at once. mkstemp gives the
        // owner alone access; the archive is a program and gets execute bits too: with mask 022
        // the mode becomes 0755.
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(path_.c_str(), 0777 & ~mask) != 0 || std::rename(path_.c_str(), output.c_str()) != 0)
            throw CreateError(output + ": " + std::strerror(errno));
        // An empty path_ tells discard that there is nothing left to remove.
        path_.clear();
        forget_removal_on_interrupt();
    }

private:
    void discard() {
        file_.reset();
        if (path_.empty()) return;
        unlink(path_.c_str());
        path_.clear();
        forget_removal_on_interrupt();
    }
    std::string path_;
    UniqueFile file_;
};

struct Plan {
    std::vector<InputFile> members;
    std::vector<std::string> paths;
    std::vector<format::FileStamp> path_stamps;  // per path
    // Counts from 1 into paths; 0 means that the member lies in no folder.
    std::vector<uint16_t> path_index;  // per member
    // Counts from 1 into members; 0 means no banner.
    uint16_t banner_index = 0;
    uint64_t total_bytes = 0;
};

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The banner file as a member, or why it cannot be one (empty when it can).
// Like the other options' files it is read from the current folder, not
// from -C.
std::string banner_input(const std::string& file, InputFile* out) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && access(file.c_str(), R_OK) != 0))
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
    out->source = file;
    out->name = base_name(file);
    out->size = uint64_t(st.st_size);
    out->mtime = int64_t(st.st_mtime);
    out->attrib = attrib_for_mode(st.st_mode);
    out->stamp = stamp_of(st);
    return "";
}

// The mode and time of the folder stored as `path`: as walked, or, for the
// folders of a file named by itself ("a/b/file"), as they are now.
format::FileStamp path_stamp(const std::string& path, const Plan& plan,
                             const std::map<std::string, format::FileStamp>& walked) {
    if (const auto it = walked.find(path); it != walked.end()) return it->second;
    for (const InputFile& f : plan.members) {
        struct stat st;
        if (f.directory != path || f.source.size() <= f.name.size()) continue;
        const std::string folder = f.source.substr(0, f.source.size() - f.name.size());
        if (stat(folder.c_str(), &st) == 0) return stamp_of(st);
    }
    format::FileStamp unknown;  // as a folder would be made without it
    unknown.mode = format::kMetadataModeBits;
    unknown.seconds = int64_t(time(nullptr));
    return unknown;
}

Plan make_plan(const CreateOptions& options, const CollectResult& collected) {
    Plan plan;
    if (!options.banner_file.empty()) {
        InputFile banner;
        const std::string why = banner_input(options.banner_file, &banner);
        if (!why.empty()) {
            const bool relative_beside_c = !options.collect.base_dir.empty() && options.banner_file[0] != '/';
            throw CreateError(options.banner_file + ": cannot read the banner file: " + why +
                              (relative_beside_c ? " (the banner is read from the current folder, not from -C)" : ""));
        }
        plan.members.push_back(banner);
        plan.banner_index = 1;
    }
    plan.members.insert(plan.members.end(), collected.files.begin(), collected.files.end());
    std::map<std::string, uint16_t> index_of;
    for (const InputFile& f : plan.members) {
        uint16_t index = 0;
        if (!f.directory.empty()) {
            auto it = index_of.find(f.directory);
            if (it == index_of.end()) {
                plan.paths.push_back(f.directory);
                it = index_of.emplace(f.directory, uint16_t(plan.paths.size())).first;
            }
            index = it->second;
        }
        plan.path_index.push_back(index);
        plan.total_bytes += f.size;
    }
    // Empty folders are paths that no member uses, and so are the folders
    // that hold only folders: every folder walked has a path, which carries
    // its mode and time.
    for (const std::string& folder : collected.empty_folders)
        if (index_of.emplace(folder, uint16_t(plan.paths.size() + 1)).second) plan.paths.push_back(folder);
    std::map<std::string, format::FileStamp> walked(collected.folders.begin(), collected.folders.end());
    for (const auto& [folder, stamp] : collected.folders)
        if (index_of.emplace(folder, uint16_t(plan.paths.size() + 1)).second) plan.paths.push_back(folder);
    for (const std::string& path : plan.paths) plan.path_stamps.push_back(path_stamp(path, plan, walked));
    return plan;
}

// A --run program given relative to the folder extracted into that no packed
// file stands for: on the recipient's machine it would not be found (it is
// never looked up in PATH). One warning, before anything is packed.
void warn_of_program_not_packed(const CreateOptions& options, const Plan& plan) {
    if (options.run_command.empty() || options.verbosity == 0) return;
    std::string program = options.run_command[0];
    if (program[0] == '/') return;
    while (program.compare(0, 2, "./") == 0) program.erase(0, 2);
    for (const InputFile& f : plan.members)
        if (shown_name(f.directory + f.name) == program) return;
    std::fprintf(stderr,
                 "zavex: warning: --run: %s is not among the packed files; the archive program runs it from the "
                 "folder it extracts into and never looks in PATH\n",
                 printable_name(options.run_command[0]).c_str());
}

// Bytes that the archive holds whatever its members compress to.
uint64_t fixed_bytes(const Plan& plan, uint64_t stub_size) {
    // Each member adds one record and its name, and the folders add their directory; compressed
    // streams are not counted. stub_size already includes the signature block.
    uint64_t bytes = stub_size + plan.members.size() * format::kRecordSize + format::kCentralDirSize;
    for (const InputFile& f : plan.members) bytes += f.name.size();
    uint64_t path_bytes = 0;
    for (const std::string& p : plan.paths) path_bytes += p.size();
    return bytes + format::path_directory_size(plan.paths.size(), path_bytes);
}

constexpr const char* kArchiveTooLarge = "the archive would reach 2 GiB, the most the format can address";

void check_limits(const Plan& plan, uint64_t stub_size, uint64_t largest_archive) {
    if (plan.members.empty()) throw CreateError("nothing to pack");
    if (plan.members.size() > format::kMaxMembers)
        throw CreateError("too many files: " + std::to_string(plan.members.size()) + " (an archive holds at most 65535)");
    if (plan.paths.size() > format::kMaxPaths)
        throw CreateError("too many folders: " + std::to_string(plan.paths.size()) + " (an archive holds at most 65535)");
    for (const InputFile& f : plan.members)
        if (f.size > format::kMaxMemberSize) throw CreateError(f.source + ": file of 4 GiB or more cannot be stored");
    if (plan.total_bytes > 16 * largest_archive)
        throw CreateError("input far beyond what an archive can hold (archives stay below 2 GiB)");
    const uint64_t fixed = fixed_bytes(plan, stub_size);
    if (fixed > largest_archive)
        throw CreateError(std::string(kArchiveTooLarge) + " (the extractor program and directories alone take " +
                          std::to_string(fixed) + " bytes)");
}

// Output file written in order, with the running archive size checked.
// From member 0 on, the bytes go through the CRC of the digest record.
struct ArchiveOutput {
    FILE* file = nullptr;
    std::string name;  // OUTPUT, for messages
    uint64_t size = 0;
    bool digesting = false;
    uint32_t digest_register = 0xFFFFFFFFu;
    uint64_t digested = 0;
    uint64_t largest = format::kMaxArchiveSize;
    void write(const void* data, size_t len) {
        errno = 0;
        if (std::fwrite(data, 1, len, file) != len)
            throw CreateError(name + ": write failed: " + std::strerror(errno ? errno : EIO));
        if (digesting) {
            digest_register = crcUpdateBuffer(digest_register, static_cast<const uint8_t*>(data), len);
            digested += len;
        }
        size += len;
        if (size > largest) throw CreateError(kArchiveTooLarge);
    }
};

struct CompressedMember {
    std::vector<uint8_t> stream;
    EncodeResult result;
    bool changed = false;  // the file changed while it was read
};

UniqueFile open_input(const std::string& source) {
    UniqueFile in(std::fopen(source.c_str(), "rb"));
    if (!in) throw CreateError(source + ": " + std::strerror(errno));
    return in;
}

// A link member's bytes are its target.
EncodeResult compress_link(const InputFile& f, EncoderSettings settings, const WriteFn& write, ProgressMeter& progress) {
    // The target comes from memory, because opening the source would follow the link and pack the
    // file it points to. Once at reaches the end, read returns 0, which ends the stream.
    size_t at = 0;
    const ReadFn read = [&](uint8_t* buf, size_t len) {
        const size_t n = std::min(len, f.link_target.size() - at);
        std::memcpy(buf, f.link_target.data() + at, n);
        at += n;
        progress.add(n);
        return n;
    };
    return compressStream(read, write, settings);
}

// Whether a file changed between the two looks at it, before and after it
// was read: its size or its change time (which every write moves).
bool differs(const struct stat& before, const struct stat& after) {
    return before.st_size != after.st_size || before.st_ctim.tv_sec != after.st_ctim.tv_sec ||
           before.st_ctim.tv_nsec != after.st_ctim.tv_nsec;
}

// Compresses the member's bytes; `changed` tells whether the file changed
// while it was read (or held more or fewer bytes than its size said).
EncodeResult compress_file(const InputFile& f, EncoderSettings settings, const WriteFn& write, ProgressMeter& progress,
                           bool* changed) {
    *changed = false;
    if (f.is_link) return compress_link(f, settings, write, progress);
    const UniqueFile in = open_input(f.source);
    struct stat before;
    if (fstat(fileno(in.get()), &before) != 0) throw CreateError(f.source + ": " + std::strerror(errno));
    const ReadFn read = [&](uint8_t* buf, size_t len) {
        errno = 0;
        const size_t n = std::fread(buf, 1, len, in.get());
        if (n == 0 && std::ferror(in.get()))
            throw CreateError(f.source + ": read failed: " + std::strerror(errno ? errno : EIO));
        progress.add(n);
        return n;
    };
    const EncodeResult result = compressStream(read, write, settings);
    if (result.uncompressedSize > format::kMaxMemberSize) throw CreateError(f.source + ": grew to 4 GiB or more while packed");
    struct stat after;
    *changed = fstat(fileno(in.get()), &after) != 0 || differs(before, after) ||
               result.uncompressedSize != uint64_t(before.st_size);
    return result;
}

// Builds the directory record from the plan and from what the encoder really read and wrote, so a
// file that changed size after the walk is still described correctly.
MemberRecord record_for(const Plan& plan, size_t i, const EncodeResult& result, const std::optional<int64_t>& latest,
                        std::vector<std::string>& warnings) {
    const InputFile& f = plan.members[i];
    MemberRecord r;
    r.path_index = plan.path_index[i];
    r.name = f.name;
    r.uncompressed_size = uint32_t(result.uncompressedSize);
    // The stream has been written by now, so it has passed ArchiveOutput's size check and its
    // length fits 32 bits.
    r.compressed_size = uint32_t(result.compressedSize);
    // With a latest time of 1000, a file from 1500 is stored as 1000 and one from 900 stays at
    // 900. Having a latest time also selects UTC.
    const int64_t mtime = latest ? std::min(f.mtime, *latest) : f.mtime;
    const PackedTime t = pack_file_time(time_t(mtime), latest.has_value());
    if (t.clamped) warnings.push_back(f.source + ": date outside 1980-2107, stored as the nearest date");
    r.date = t.date;
    r.time = t.time;
    r.attrib = f.attrib;
    r.crc = result.crc32;
    return r;
}

class MemberWriter {
public:
    // `fixed` bytes of the archive do not depend on how the members pack.
    MemberWriter(const Plan& plan, const CreateOptions& options, ArchiveOutput& out, ProgressMeter& progress,
                 uint64_t fixed)
        : plan_(plan), options_(options), out_(out), progress_(progress), packed_(fixed) {}

    std::vector<MemberRecord> write_all() {
        const unsigned threads = options_.encoder.threads == 0 ? 1 : options_.encoder.threads;
        const uint64_t large = kParallelBlocksFrom * uint64_t(blockLimit(options_.encoder));
        const size_t count = plan_.members.size();
        const auto streamed = [&](size_t i) { return plan_.members[i].size >= large && threads > 1; };
        for (size_t i = 0; i < count;) {
            if (streamed(i)) {
                write_streamed(i++, threads);
                continue;
            }
            // The members up to the next one streamed, in batches.
            std::vector<Batch> batches;
            while (i < count && !streamed(i)) {
                Batch batch{i, i + 1, plan_.members[i].size};
                while (batch.end < count && !streamed(batch.end) && batch.end - batch.first < kBatchMembers &&
                       batch.bytes + plan_.members[batch.end].size <= kBatchBytes)
                    batch.bytes += plan_.members[batch.end++].size;
                batches.push_back(batch);
                i = batch.end;
            }
            write_batches(batches, threads);
        }
        return records_;
    }

    std::vector<std::string> warnings;
    size_t changed_inputs = 0;

private:
    struct Batch {
        size_t first, end;  // members first .. end - 1
        uint64_t bytes;
    };

    // Compresses the batches on `threads` threads (here, with one) and
    // writes them in order. The work under way is bounded by the bytes of
    // the batches taken and not yet written, not by their count, so that
    // the threads go on past a slow batch.
    void write_batches(const std::vector<Batch>& batches, unsigned threads) {
        const auto compress = [&](size_t k) {
            std::vector<CompressedMember> members;
            for (size_t i = batches[k].first; i < batches[k].end; ++i) members.push_back(compress_in_memory(i));
            return members;
        };
        const auto write = [&](size_t k, const std::vector<CompressedMember>& members) {
            size_t index = batches[k].first;
            for (const CompressedMember& m : members) {
                out_.write(plan_.members[index].name.data(), plan_.members[index].name.size());
                out_.write(m.stream.data(), m.stream.size());
                finish_member(index++, m.result, m.changed);
            }
        };
        if (threads <= 1) {
            for (size_t k = 0; k < batches.size(); ++k) write(k, compress(k));
            return;
        }
        run_in_order<std::vector<CompressedMember>>(
            batches.size(), threads, kBytesUnderWayPerThread * threads,
            [&](size_t k) { return batches[k].bytes; }, compress, write);
    }

    CompressedMember compress_in_memory(size_t i) {
        CompressedMember m;
        EncoderSettings settings = options_.encoder;
        settings.threads = 1;
        m.result = compress_file(plan_.members[i], settings,
                                 [&](const uint8_t* p, size_t n) {
                                     count_packed(i, n);
                                     m.stream.insert(m.stream.end(), p, p + n);
                                 },
                                 progress_, &m.changed);
        return m;
    }

    void write_streamed(size_t i, unsigned threads) {
        const InputFile& f = plan_.members[i];
        out_.write(f.name.data(), f.name.size());
        EncoderSettings settings = options_.encoder;
        settings.threads = threads;
        bool changed = false;
        const EncodeResult result = compress_file(
            f, settings,
            [&](const uint8_t* p, size_t n) {
                count_packed(i, n);
                out_.write(p, n);
            },
            progress_, &changed);
        finish_member(i, result, changed);
    }

    // A file that changed while it was read is stored as read, and flagged.
    void finish_member(size_t i, const EncodeResult& result, bool changed) {
        if (changed) {
            warnings.push_back(plan_.members[i].source + ": file changed as we read it");
            ++changed_inputs;
        }
        records_.push_back(record_for(plan_, i, result, options_.latest_time, warnings));
        if (options_.verbosity >= 2) {
            const MemberRecord& r = records_.back();
            const std::string path = plan_.path_index[i] ? plan_.paths[plan_.path_index[i] - 1] : "";
            std::fprintf(stderr, "  adding: %s (%s -> %s)\n", printable_name(shown_name(path + r.name)).c_str(),
                         counted(r.uncompressed_size, "byte").c_str(), counted(r.compressed_size, "byte").c_str());
        }
    }

    // Every packed byte will be written, so the archive passes its limit as
    // soon as the bytes packed so far on all threads do: the input being
    // packed then is named, and every thread stops at its next bytes.
    void count_packed(size_t i, size_t n) {
        if (packed_.fetch_add(n) + n <= options_.largest_archive) return;
        std::call_once(over_limit_once_, [&] { over_limit_ = plan_.members[i].source; });
        throw CreateError(over_limit_ + ": " + kArchiveTooLarge);
    }

    const Plan& plan_;
    const CreateOptions& options_;
    ArchiveOutput& out_;
    ProgressMeter& progress_;
    std::atomic<uint64_t> packed_;
    std::once_flag over_limit_once_;
    std::string over_limit_;  // the input packed when the limit was passed
    std::vector<MemberRecord> records_;
};

// The records of the extension area. The digest's body has its final size
// but is filled in once the members are written.
// With SOURCE_DATE_EPOCH, no stored time is later than it.
format::FileStamp clamped(format::FileStamp stamp, const std::optional<int64_t>& latest) {
    if (latest && stamp.seconds >= *latest) {
        stamp.seconds = *latest;
        stamp.nanoseconds = 0;
    }
    return stamp;
}

// The metadata record: every member's and path's mode and time.
std::string metadata_body(const Plan& plan, const std::optional<int64_t>& latest) {
    std::vector<format::FileStamp> members, paths;
    for (const InputFile& f : plan.members) members.push_back(clamped(f.stamp, latest));
    for (const format::FileStamp& stamp : plan.path_stamps) paths.push_back(clamped(stamp, latest));
    return metadata_record_body(members, paths);
}

std::vector<ExtensionRecord> extension_records(const CreateOptions& options, const Plan& plan) {
    std::vector<ExtensionRecord> records;
    records.push_back({format::kExtensionDigest, digest_record_body(0, 0)});
    if (!options.run_command.empty())
        records.push_back({format::kExtensionCommand, command_record_body(options.run_command)});
    records.push_back({format::kExtensionMetadata, metadata_body(plan, options.latest_time)});
    return records;
}

// The extractor program, and the extension area and signature block behind it.
uint64_t stub_size_of(const CreateOptions& options, const Plan& plan) {
    const uint64_t block = (options.signer ? options.signer->block_size() : 0) +
                           extension_area_bytes(extension_records(options, plan));
    if (options.stub_file.empty()) return embedded_stub_size() + block;
    struct stat st;
    if (stat(options.stub_file.c_str(), &st) != 0) throw CreateError(options.stub_file + ": " + std::strerror(errno));
    return uint64_t(st.st_size) + block;
}

std::string read_stub(const CreateOptions& options) {
    if (options.stub_file.empty())
        return std::string(reinterpret_cast<const char*>(embedded_stub_data()), embedded_stub_size());
    const UniqueFile f = open_input(options.stub_file);
    std::string stub;
    char buf[65536];
    size_t n;
    errno = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) stub.append(buf, n);
    if (std::ferror(f.get()))
        throw CreateError(options.stub_file + ": read failed: " + std::strerror(errno ? errno : EIO));
    return stub;
}

// Leaves out the output file itself if it lies among the inputs.
void drop_output_from_inputs(const std::string& output, CollectResult& collected) {
    // An output that does not exist yet cannot be among the inputs.
    struct stat out_st;
    if (stat(output.c_str(), &out_st) != 0) return;
    std::vector<InputFile> kept;
    for (const InputFile& f : collected.files) {
        struct stat st;
        const int found = f.is_link ? lstat(f.source.c_str(), &st) : stat(f.source.c_str(), &st);
        // Device and inode identify the file itself, so the output is recognised under another
        // path or hard link too. A link stored as a link is compared by its own inode, so one that
        // merely points to the output is kept.
        if (found == 0 && st.st_dev == out_st.st_dev && st.st_ino == out_st.st_ino) continue;
        kept.push_back(f);
    }
    collected.files.swap(kept);
}

// Room behind the program for what is known only at the end (the extension
// area, the signature block), filled in then.
void leave_room(ArchiveOutput& out, uint64_t size) {
    const std::string room(size_t(size), '\0');
    out.write(room.data(), room.size());
}

void write_at(FILE* file, uint64_t at, const std::string& bytes) {
    if (fseeko(file, off_t(at), SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw CreateError(std::string("write failed: ") + std::strerror(errno));
}

// The signature covers every byte outside its block, the extension area
// written last included, so the file is hashed once it is otherwise whole
// (from the page cache: it was just written).
void write_signature(FILE* file, uint64_t at, ArchiveSigner* signer) {
    if (!signer) return;
    FileHash hash;
    if (std::fflush(file) != 0 || !hash_file_without(fileno(file), at, signer->block_size(), &hash))
        throw CreateError(std::string("write failed: ") + std::strerror(errno));
    write_at(file, at, signer->block_for(hash));
}

// Returns the number of inputs that changed while they were read.
size_t write_archive(const CreateOptions& options, const Plan& plan, FILE* file, std::vector<std::string>& warnings) {
    ArchiveOutput out{file, options.output};
    out.largest = options.largest_archive;
    const std::string stub = read_stub(options);
    out.write(stub.data(), stub.size());
    std::vector<ExtensionRecord> extension = extension_records(options, plan);
    leave_room(out, extension_area_bytes(extension));
    leave_room(out, options.signer ? options.signer->block_size() : 0);
    out.digesting = true;
    ProgressMeter progress(options.verbosity >= 1 && isatty(STDERR_FILENO), plan.total_bytes);
    MemberWriter writer(plan, options, out, progress, fixed_bytes(plan, out.size));
    const std::vector<MemberRecord> records = writer.write_all();
    progress.finish();
    warnings.insert(warnings.end(), writer.warnings.begin(), writer.warnings.end());
    const std::string directories = build_directories(records, plan.paths, plan.banner_index);
    out.write(directories.data(), directories.size());
    extension[0].body = digest_record_body(out.digested, ~out.digest_register);
    const std::string area = encode_extension_area(extension);
    write_at(file, stub.size(), area);
    write_signature(file, stub.size() + area.size(), options.signer);
    return writer.changed_inputs;
}

void print_warnings(const std::vector<std::string>& warnings, const CreateOptions& options) {
    if (options.verbosity == 0) return;
    for (const std::string& w : warnings) std::fprintf(stderr, "zavex: warning: %s\n", printable_name(w).c_str());
}

}  // namespace

int create_archive(const CreateOptions& options) {
    validateSettings(options.encoder);
    struct stat st;
    if (!options.force && lstat(options.output.c_str(), &st) == 0) {
        std::fprintf(stderr, "zavex: %s: already exists (use -f to replace it)\n", printable_name(options.output).c_str());
        return 1;
    }
    if (options.minisig && !options.force && lstat(detached_signature_path(options.output).c_str(), &st) == 0) {
        std::fprintf(stderr, "zavex: %s: already exists (use -f to replace it)\n",
                     printable_name(detached_signature_path(options.output)).c_str());
        return 1;
    }
    std::vector<std::string> inputs = options.inputs;
    std::string list_error;
    if (!options.files_from.empty() &&
        !read_name_list(options.files_from, options.null_separated, &inputs, &list_error)) {
        std::fprintf(stderr, "zavex: %s\n", printable_name(list_error).c_str());
        return 1;
    }
    CollectResult collected = collect_inputs(inputs, options.collect);
    drop_output_from_inputs(options.output, collected);
    print_warnings(collected.warnings, options);
    if (collected.had_errors) {
        std::fprintf(stderr, "zavex: some inputs cannot be read; nothing written\n");
        return 1;
    }

    try {
        const Plan plan = make_plan(options, collected);
        check_limits(plan, stub_size_of(options, plan), options.largest_archive);
        warn_of_program_not_packed(options, plan);
        if (options.verbosity >= 1)
            for (const std::string& left : leftover_temporaries(options.output))
                std::fprintf(stderr, "zavex: %s: left by an earlier run that did not finish (not removed)\n",
                             printable_name(left).c_str());
        TemporaryOutput temp(options.output);
        std::vector<std::string> warnings;
        const size_t changed = write_archive(options, plan, temp.file(), warnings);
        temp.commit(options.output);
        if (options.minisig) write_detached_signature(options.output, *options.signer, options.force);
        print_warnings(warnings, options);
        if (options.verbosity >= 1)
            std::fprintf(stderr, "zavex: %s: %s packed\n", printable_name(options.output).c_str(),
                         counted(plan.members.size(), "file").c_str());
        // Inputs left out or changed while read: the archive is written,
        // but the run does not end as a success.
        const size_t flagged = collected.left_out + changed;
        if (flagged == 0) return 0;
        std::fprintf(stderr, "zavex: %s %s\n", counted(flagged, "input").c_str(),
                     changed ? "left out or changed while read" : "left out");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zavex: %s\n", printable_name(e.what()).c_str());
        return 1;
    }
}

}  // namespace zavex
