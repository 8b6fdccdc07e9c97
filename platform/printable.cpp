/*
 * Shows control bytes as visible text: the four public functions share one escaping loop and
 * differ only in which control bytes they let through and how the text's length is found.
 */
#include "printable.h"

#include <cstring>

namespace zavex {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// `kept` names the control bytes that pass unchanged.
std::string escaped(const char* text, size_t len, const char* kept) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // strchr also matches the zero that ends `kept`, so a zero byte is ruled out first;
        // otherwise it would pass unescaped.
        if (!is_control(c) || (c != 0 && std::strchr(kept, c))) {
            out += char(c);
        } else {
            out += "\\x";
            // The high four bits give the first digit and the low four the second: byte 0x1B
            // becomes "\x1B".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string printable_name(const std::string& name) { return escaped(name.data(), name.size(), ""); }

std::string printable_name(const char* name) { return escaped(name, std::strlen(name), ""); }

std::string printable_text(const char* text, size_t len) { return escaped(text, len, "\t\n\r"); }

std::string printable_line(const std::string& line) { return escaped(line.data(), line.size(), "\t"); }

}  // namespace zavex
