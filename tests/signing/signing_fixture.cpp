/*
 * Gives the signing tests their input, keys and checks. SetUp puts a small tree under "in";
 * plain_keys and create_signed then run zavex to make a key pair and a signed file from that tree.
 * verified asks zavex itself to accept the result, while minisign_verifies cuts the file with
 * split_signed and hands both pieces to minisign, so that a second program judges the signature.
 * Both programs run in home.path, so relative names resolve there.
 */
#include "signing_fixture.h"

#include <sodium.h>
#include <unistd.h>

#include "crc32.h"
#include "trailer_layout.h"

namespace zavex::test {

std::string protected_key_file(const char* extension) {
    return std::string(ZAVEX_TEST_DATA_DIR) + "/signing/protected." + extension;
}

KdfLimits key_file_limits(const std::string& key_file_text) {
    // The second line: base64 of the key's fields; the limits are the two
    // little-endian 64-bit numbers after the algorithms and the salt.
    const size_t from = key_file_text.find('\n') + 1;
    // Without a newline after this line, find returns npos and substr simply stops at the end of
    // the text.
    const std::string line = key_file_text.substr(from, key_file_text.find('\n', from) - from);
    unsigned char raw[160];
    size_t length = 0;
    // Decoding fails on trailing characters that are not base64, or when the result does not fit
    // in raw. 54 is 46 + 8, the end of the second number.
    if (sodium_base642bin(raw, sizeof raw, line.data(), line.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 || length < 54) {
        ADD_FAILURE() << "not a secret key file: " << key_file_text;
        return {};
    }
    const auto number_at = [&](size_t at) {
        uint64_t n = 0;
        // Goes from the highest byte down: bytes 01 02 and six zeros give 0x0201, which is 513.
        for (int i = 7; i >= 0; --i) n = n << 8 | raw[at + size_t(i)];
        return n;
    };
    return {number_at(38), number_at(46)};
}

std::string minisign_program() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/minisign";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

SignedParts split_signed(const std::string& bytes) {
    SignedParts p;
    const size_t end = read_stored(bytes).start;
    // 28 bytes surround the signature: mark 8 and length 4 in front, checksum 4, length 4 and mark
    // 8 behind. With less room the offsets counted back from end could wrap below zero.
    if (end < 28) {
        ADD_FAILURE() << "no room for a signature block";
        return p;
    }
    const uint32_t length = read_field(bytes, end - 12, 4);
    p.block_size = length + 28;
    if (p.block_size > end) {
        ADD_FAILURE() << "signature block longer than what lies in front of the members";
        return p;
    }
    // With end 1000 and length 300, the block takes 328 bytes from 672: signature at 684 to 983,
    // checksum at 984, second length at 988, closing mark at 992.
    p.block_offset = end - p.block_size;
    EXPECT_EQ(bytes.substr(p.block_offset, 8), "ZAVEXSIG");
    EXPECT_EQ(bytes.substr(end - 8, 8), "ZAVEXSIG");
    EXPECT_EQ(read_field(bytes, p.block_offset + 8, 4), length);
    p.signature = bytes.substr(p.block_offset + 12, length);
    EXPECT_EQ(read_field(bytes, end - 16, 4),
              crc32Of(reinterpret_cast<const uint8_t*>(p.signature.data()), p.signature.size()));
    p.without = bytes.substr(0, p.block_offset) + bytes.substr(end);
    return p;
}

void SigningTest::SetUp() {
    put("in/readme.txt", generated_text(5000, 1));
    put("in/data/table.bin", string_of(random_bytes(30000, 2)));
    put("in/data/notes.txt", generated_text(70000, 3), 0600);
    put("in/run.sh", "#!/bin/sh\necho ran\n", 0755);
}

ProcessResult SigningTest::run_with(const std::vector<std::string>& args, const std::string& stdin_data,
                                    const std::vector<std::string>& env) {
    std::vector<std::string> argv{built_program("zavex")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = home.path;
    options.stdin_data = stdin_data;
    options.env = env;
    // Added last because run_process hands the entries to putenv in order, so kZone wins over an
    // entry of the same name in `env`.
    options.env.push_back(kZone);
    return run_process(argv, options);
}

ProcessResult SigningTest::minisign(const std::vector<std::string>& args, const std::string& stdin_data) {
    // The path is "" when minisign is not installed, and the child then ends with 127; tests go
    // through ZAVEX_REQUIRE_MINISIGN first.
    std::vector<std::string> argv{minisign_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = home.path;
    options.stdin_data = stdin_data;
    return run_process(argv, options);
}

void SigningTest::plain_keys(const std::string& name) {
    const ProcessResult r = run({"keygen", "-W", "-p", name + ".pub", "-s", name + ".key"});
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

void SigningTest::create_signed(const std::string& key, const std::string& output,
                                const std::vector<std::string>& extra) {
    std::vector<std::string> args{"create", "-q", "--sign", key};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(output);
    args.push_back("in");
    const ProcessResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string SigningTest::verified(const std::string& archive, const std::string& public_key) {
    const ProcessResult r = run({"verify", "-p", public_key, archive});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

void SigningTest::minisign_verifies(const std::string& archive, const std::string& public_key) {
    const SignedParts parts = split_signed(read_file(at(archive)));
    write_file(at("cut.bin"), parts.without);
    // minisign -V looks for the signature under the message's name plus ".minisig", so the two
    // names must change together.
    write_file(at("cut.bin.minisig"), parts.signature);
    const ProcessResult r = minisign({"-V", "-p", public_key, "-m", "cut.bin"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Signature and comment signature verified"), std::string::npos) << r.out;
}

}  // namespace zavex::test
