// Signed archives made by zavex, checked by zavex and by Debian's minisign.
#pragma once
#include <string>
#include <vector>

#include "archiver_fixture.h"
#include "key_files.h"

namespace zavex::test {

// The key pair kept with the tests: made by zavex keygen, protected by
// kTestPassword (scrypt), so that password cases need no key generation;
// re-protected with scrypt's cheapest limits, so that each use takes
// milliseconds, not the seconds of keygen's strong ones (one test still
// derives those, with minisign's own keys).
constexpr const char* kTestPassword = "correct horse";
std::string protected_key_file(const char* extension);  // "key" or "pub"

// The derivation limits a secret key file records.
KdfLimits key_file_limits(const std::string& key_file_text);

// minisign's path, or "" when it is not installed.
std::string minisign_program();
#define ZAVEX_REQUIRE_MINISIGN()                                                                          \
    do {                                                                                                  \
        if (zavex::test::minisign_program().empty())                                                      \
            GTEST_SKIP() << "minisign is not installed (Debian's minisign package): cross-check skipped"; \
    } while (0)

// A signed archive taken apart along its signature block, read by the
// block's own marks and lengths (from the first member's position back).
struct SignedParts {
    size_t block_offset = 0, block_size = 0;
    std::string signature;  // the block's text: a .minisig file
    std::string without;    // the file without the block
};
SignedParts split_signed(const std::string& bytes);

class SigningTest : public ArchiverTest {
protected:
    void SetUp() override;
    ProcessResult run_with(const std::vector<std::string>& args, const std::string& stdin_data,
                           const std::vector<std::string>& env = {});
    ProcessResult minisign(const std::vector<std::string>& args, const std::string& stdin_data = "");
    // zavex keygen -W: NAME.pub and NAME.key in the scratch folder.
    void plain_keys(const std::string& name);
    // zavex create --sign KEY OUTPUT in (plus `extra` options), no password.
    void create_signed(const std::string& key, const std::string& output, const std::vector<std::string>& extra = {});
    // Sound verification by zavex; returns its output line.
    std::string verified(const std::string& archive, const std::string& public_key);
    // minisign -V of the file without its block against the block's text.
    void minisign_verifies(const std::string& archive, const std::string& public_key);
};

}  // namespace zavex::test
