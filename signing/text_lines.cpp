/*
 * Small text helpers without shared state, on which the reading and writing of keys and signatures
 * rest.
 */
#include "text_lines.h"

#include <sodium.h>

#include <cstring>

namespace zavex {

std::string base64_encode(const uint8_t* data, size_t size) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    // The encoded length includes a terminator, which must not stay in the string: 3 bytes ask for
    // 5 characters and keep 4.
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool base64_decode_exact(const std::string& text, uint8_t* out, size_t size) {
    size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Decoding stops quietly at a foreign character when `end` is given, so the end has to be
    // compared too. No characters are skipped: a trailing space makes the line invalid.
    return decoded == size && end == text.data() + text.size();
}

std::string key_id_text(const KeyId& id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes 01 02 03 04 05 06 07 08 are shown as 0807060504030201.
    for (size_t i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        // One "\r" at most is dropped, and empty lines are kept: "a\r\n\nb" gives "a", "" and "b".
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

// `rest` is left untouched when the prefix does not match.
bool strip_prefix(const std::string& line, const char* prefix, std::string* rest) {
    const size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0) return false;
    *rest = line.substr(n);
    return true;
}

}  // namespace zavex
