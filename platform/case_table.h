// Lower-case mapping of the default "C" locale: only 'A' to 'Z' change, every
// other byte value (128 to 255 included) maps to itself, whatever the locale.
#pragma once

namespace zavex {

inline unsigned char lower_case(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace zavex
