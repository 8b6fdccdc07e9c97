// Writes small valid inputs for every fuzz target, made by our own encoder
// and trailer writer: make_seeds DIR creates DIR/<target>/<n> files.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_format.h"
#include "crc32.h"
#include "extension_area.h"
#include "extension_writer.h"
#include "key_files.h"
#include "member_encoder.h"
#include "signature_block.h"
#include "signature_text.h"
#include "trailer_writer.h"

namespace fs = std::filesystem;
using namespace zavex;

namespace {

// Takes the lowest number not yet in use as the file name, so an existing file is kept: a second
// run into the same folder adds another set behind the first instead of replacing it.
void put(const fs::path& dir, const std::string& data) {
    fs::create_directories(dir);
    size_t n = 0;
    while (fs::exists(dir / std::to_string(n))) ++n;
    FILE* f = std::fopen((dir / std::to_string(n)).c_str(), "wb");
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string compress(const std::string& data, int threshold, int block) {
    EncoderSettings s;
    s.runThreshold = threshold;
    s.blockSize100k = block;
    const std::vector<uint8_t> out = compressBuffer(std::vector<uint8_t>(data.begin(), data.end()), s);
    return std::string(out.begin(), out.end());
}

// One file to pack. `path` is copied to the record's path index, which counts from 1: with two
// folder names 1 and 2 select them, and 0 goes with members that have none.
struct Member {
    std::string name;
    std::string data;
    uint16_t path = 0;
};

// Builds records and streams in step, so that entry i of one belongs to entry i of the other when
// both reach build_trailer. Date and time are constants, which keeps them the same on every run.
std::string archive(const std::vector<Member>& members, const std::vector<std::string>& paths, uint16_t banner) {
    std::vector<MemberRecord> records;
    std::vector<std::string> streams;
    for (const Member& m : members) {
        MemberRecord r;
        r.path_index = m.path;
        r.name = m.name;
        r.uncompressed_size = uint32_t(m.data.size());
        // The stream has to be in the list before the compressed size is taken from its last
        // entry.
        streams.push_back(compress(m.data, 4, 1));
        r.compressed_size = uint32_t(streams.back().size());
        r.date = format::pack_date(2004, 5, 6);
        r.time = format::pack_time(7, 8, 10);
        r.attrib = format::kAttribArchive;
        // The CRC covers the data before compression, not the stream.
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size());
        records.push_back(r);
    }
    // A few bytes stand for the extractor program in front of the archive.
    return "\x7f" "ELF stub" + build_trailer(records, streams, paths, banner);
}

// A string literal with its inner NUL bytes.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the terminator the compiler adds, hence N - 1: "\0\0\0\4" gives 4 bytes, where a
    // plain C string conversion would stop at the first NUL and give none.
    return std::string(literal, N - 1);
}

// The fourth text has runs of 300, 6 and 2 equal bytes; the middle one lies between the run
// thresholds 4 and 9 used in main.
const std::string kTexts[] = {"", "a", "hello, world\n", std::string(300, 'x') + "yyyyyyzz",
                              "abracadabra abracadabra abracadabra"};

// A key made from a fixed seed, so that the seeds are the same on every run.
SecretKey fixed_key() {
    start_sodium();
    SecretKey key;
    for (size_t i = 0; i < key.id.size(); ++i) key.id[i] = uint8_t(0xA0 + i);
    key.key = SecureBytes(crypto_sign_SECRETKEYBYTES);
    uint8_t seed[crypto_sign_SEEDBYTES] = {7};
    uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    // The key pair follows from the seed alone. libsodium's secret key carries the public key in
    // its second half, so the separate copy can be dropped.
    crypto_sign_seed_keypair(public_key, key.key.data(), seed);
    return key;
}

// Byte 0 picks the reader (fuzz_signing.cpp).
void signing_seeds(const fs::path& dir) {
    const SecretKey key = fixed_key();
    SignatureText s;
    s.untrusted_comment = "signature from zavex secret key";
    s.key_id = key.id;
    s.trusted_comment = "timestamp:0\tfile:a.sfx\thashed";
    // Counting patterns (0, 1, 2... and 255, 254, 253...) fill the fields in place of real
    // signatures; the target only parses and rewrites the text, it verifies nothing.
    for (size_t i = 0; i < s.signature.size(); ++i) s.signature[i] = uint8_t(i), s.global_signature[i] = uint8_t(~i);
    const std::string text = format_signature(s);
    // The block ends the file, where the finder expects it. The literal is split because "\x7fE"
    // would be read as one longer hex escape.
    put(dir, char(0) + std::string("\x7f" "ELF stub") + encode_signature_block(text));
    // Neither block ends the file here, as "members" follows, so this input is for the search for
    // stray blocks.
    put(dir, char(0) + encode_signature_block(text) + "stub" + encode_signature_block(text) + "members");
    put(dir, char(1) + text);
    put(dir, char(2) + public_key_file_text(key.public_key()));
    const SecureBytes plain = secret_key_file_text(key, nullptr);
    put(dir, char(3) + std::string(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::string binary;
    // 37 is odd, so the 256 steps give each byte value exactly once: 11, 48, 85 and so on, without
    // any runs.
    for (int i = 0; i < 256; ++i) binary += char(i * 37 + 11);

    for (const std::string& text : {kTexts[1], kTexts[2], kTexts[3], binary}) {
        for (int threshold : {0, 4, 9}) put(root / "decoder", compress(text, threshold, 1));
        // The target reads these two bytes as run threshold 4 and block size 1 + 0 = 1.
        put(root / "roundtrip", std::string{char(4), char(0)} + text);
    }
    put(root / "decoder", compress("", 4, 1));
    // Threshold 0 and block size 1 + 1 = 2, on data that repeats after 256 bytes.
    put(root / "roundtrip", std::string{char(0), char(1)} + binary + binary);

    const std::vector<Member> three = {{"readme.txt", kTexts[2], 0}, {"a.bin", binary, 1}, {"b.txt", kTexts[3], 2}};
    const std::vector<std::string> paths = {"dir\\", "dir\\sub\\"};
    for (char options : {char(0), char(1 | 128), char(2 | 4)}) {
        put(root / "archive", options + archive(three, paths, 1));
        put(root / "archive", options + archive({{"one", kTexts[4], 0}}, {}, 0));
    }
    // One folder name climbs to the parent and the other is absolute, unlike the relative ones
    // above.
    put(root / "archive", char(1) + archive({{"x", "1", 1}, {"y", "2", 2}}, {"..\\", "/abs/"}, 0));
    put(root / "archive", char(0) + archive({}, {}, 0));
    // With an extension area whose digest matches, and one whose does not.
    const std::string members = archive(three, paths, 1).substr(std::string("\x7f" "ELF stub").size());
    const uint32_t crc = crc32Of(reinterpret_cast<const uint8_t*>(members.data()), members.size());
    // Flipping the lowest bit makes a digest that is certain to differ from the real one.
    for (uint32_t digest : {crc, crc ^ 1})
        put(root / "archive", char(1) + std::string("\x7f" "ELF stub") +
                                  encode_extension_area({{format::kExtensionDigest, digest_record_body(members.size(), digest)},
                                                         {format::kExtensionCommand, command_record_body({"./run"})}}) +
                                  members);

    // Bytes in front of the members: a program, an extension area, and in
    // one a signature block behind it.
    const std::vector<ExtensionRecord> records = {{format::kExtensionDigest, digest_record_body(1234, 0xCBF43926)},
                                                  {format::kExtensionCommand, command_record_body({"./setup.sh", "-q"})},
                                                  {9, "a record of a later kind"}};
    // Areas with the first one, two and three records, so the last also holds the kind 9 record.
    for (size_t n = 1; n <= records.size(); ++n)
        put(root / "extension_area", "\x7f" "ELF stub" + encode_extension_area({records.begin(), records.begin() + long(n)}));
    // Put together by hand: start mark, text length 4 with its high byte first, the text, an
    // eight-byte field and the end mark.
    std::string block = "ZAVEXSIG" + bytes("\0\0\0\4") + "text" + bytes("\0\0\0\0\0\0\0\4") + "ZAVEXSIG";
    put(root / "extension_area", encode_extension_area(records) + block);

    // The last byte of each is the case folding choice and no part of the name, so "\1" folds case
    // and "\0" does not.
    for (const std::string& pair : {bytes("*.txt\0dir\\a.txt\1"), bytes("a?c\0abc\0"), bytes("[a-c]*\0banana\1"),
                                    bytes("[!x]\\*\0y*\0"), bytes("*a*b*c\0aXbYc\1")})
        put(root / "wildcard", pair);

    // Option string choice, then the arguments separated by NUL.
    for (const std::string& line : {bytes("\0prog\0-lv\0*.txt\0-x\0a*"), bytes("\1prog\0-ab\0arg\0-cx\0//\0rest"),
                                    bytes("\2/a\0val\0-b2\0-c(q)"), bytes("\x80prog\0-d\0dir\0--overwrite\0m\0-x\0n"),
                                    bytes("\0p\0-h\0--\0-l")})
        put(root / "options", line);
    // Five files: two for the block finders and one for each of the other three readers.
    signing_seeds(root / "signing");
    return 0;
}
