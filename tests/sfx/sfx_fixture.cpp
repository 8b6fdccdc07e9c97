/*
 * Turns a plain description of an archive into the bytes of a self-extracting program and runs it.
 * build_trailer_bytes encodes the members into one string, write_sfx appends that to the built
 * extractor, and run_sfx starts the file at the path write_sfx returned. The functions here share
 * no state, so a test can alter the description or the trailer bytes between steps.
 */
#include "sfx_fixture.h"

#include <ctime>

#include "crc32.h"
#include "extension_writer.h"
#include "member_encoder.h"

namespace zavex::test {

namespace {

// struct tm counts years from 1900 and months from 0, so November 2003 becomes 103 and 10. timegm
// reads the fields as UTC, so the result does not depend on the machine's time zone.
format::FileStamp stamp_of(uint16_t mode, uint16_t date, uint16_t time) {
    struct tm t {};
    t.tm_year = int(format::date_year(date)) - 1900;
    t.tm_mon = int(format::date_month(date)) - 1;
    t.tm_mday = int(format::date_day(date));
    t.tm_hour = int(format::time_hours(time));
    t.tm_min = int(format::time_minutes(time));
    t.tm_sec = int(format::time_seconds(time));
    return {mode, int64_t(timegm(&t)), 0};
}

std::string metadata_area(const SfxArchive& archive) {
    std::vector<format::FileStamp> members, paths;
    for (const SfxMember& m : archive.members) members.push_back(stamp_of(m.mode, m.date, m.time));
    const SfxMember defaults;
    paths.assign(archive.paths.size(), stamp_of(0755, defaults.date, defaults.time));
    return encode_extension_area({{format::kExtensionMetadata, metadata_record_body(members, paths)}});
}

}  // namespace

SfxMember make_member(const std::string& name, const std::string& data, uint16_t path_index) {
    SfxMember m;
    m.name = name;
    m.data = data;
    m.path_index = path_index;
    return m;
}

std::string compress_member(const std::string& data, int threshold, int block_size_100k) {
    EncoderSettings settings;
    settings.runThreshold = threshold;
    settings.blockSize100k = block_size_100k;
    return string_of(compressBuffer(bytes_of(data), settings));
}

std::string build_trailer_bytes(const SfxArchive& archive) {
    std::vector<MemberRecord> records;
    std::vector<std::string> streams;
    for (const SfxMember& m : archive.members) {
        MemberRecord r;
        r.path_index = m.path_index;
        r.name = m.name;
        r.uncompressed_size = uint32_t(m.data.size());
        // A ready stream is taken as it is, while the size and CRC below still come from `data`,
        // so a caller who sets both must keep them matching.
        streams.push_back(m.stream.empty() ? compress_member(m.data) : m.stream);
        r.compressed_size = uint32_t(streams.back().size());
        r.date = m.date;
        r.time = m.time;
        r.attrib = m.attrib;
        // Flipping the lowest bit guarantees a value different from the true CRC.
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()) ^ (m.wrong_crc ? 1u : 0u);
        records.push_back(r);
    }
    const std::string area = archive.with_metadata ? metadata_area(archive) : "";
    return area + build_trailer(records, streams, archive.paths, archive.banner);
}

std::string write_sfx(const std::string& dir, const std::string& trailer, const std::string& name) {
    const std::string path = dir + "/" + name;
    write_file(path, read_file(built_program("zavex-sfx")) + trailer, 0755);
    return path;
}

ProcessResult run_sfx(const std::string& sfx, const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& stdin_data) {
    // The path doubles as argv[0], which the prompt shows, so tests pass the same string to
    // prompt_text.
    std::vector<std::string> argv{sfx};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = cwd;
    options.stdin_data = stdin_data;
    options.env = {"TZ=UTC"};
    return run_process(argv, options);
}

// Tests compare this byte for byte: "Files" stays plural even for a count of 1, and a space
// precedes the last newline.
std::string prompt_text(unsigned count, const std::string& argv0) {
    return "Zavex Archive Extractor.\n" + std::to_string(count) + " Files to De-archive\n'" + argv0 +
           " -h' for help\nDe-archive Files? (y/n) \n";
}

}  // namespace zavex::test
