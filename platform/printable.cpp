/*
 * Both public functions run the same pass over the bytes and differ only in whether tab, line feed
 * and carriage return survive it.
 */
#include "printable.h"

namespace zavex {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string escaped(const char* text, size_t len, bool keep_layout) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        // Unsigned, because a byte from 0x80 up could be negative as char, pass the test for below
        // 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool layout = keep_layout && (c == '\t' || c == '\n' || c == '\r');
        if (!is_control(c) || layout) {
            out += char(c);
        } else {
            out += "\\x";
            // High half first: 0x1B gives '1', then 'B'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string printable_name(const std::string& name) { return escaped(name.data(), name.size(), false); }

std::string printable_text(const char* text, size_t len) { return escaped(text, len, true); }

}  // namespace zavex
