// recmatch on arbitrary masks and names: input is MASK NUL NAME; the low bit
// of the last byte chooses case folding.
#include <cstdint>

#include "extraction.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto parts = zavex::fuzz::split_at_nul(data, size - 1, 2);
    const std::string& mask = parts[0];
    // The name is a C string: it ends at its first NUL.
    const std::string name = parts.size() > 1 ? std::string(parts[1].c_str()) : std::string();
    const int ic = data[size - 1] & 1;
    const int result = zavex::recmatch(mask.c_str(), name.c_str(), ic);
    zavex::fuzz::require(result == 0 || result == 1, "recmatch result is neither 0 nor 1");
    // A mask without special bytes matches exactly itself.
    if (mask.find_first_of("*?[\\") == std::string::npos && !ic)
        zavex::fuzz::require((result == 1) == (mask == name), "plain mask does not match like equality");
    return 0;
}
