#include "text_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zavex {
namespace {

// Collects the text in a small buffer and hands it on when full.
class Output {
public:
    Output(TextSink sink, void* context) : sink_(sink), context_(context) {}
    ~Output() { flush(); }

    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
        ++total_;
    }
    void write(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) put(bytes[i]);
    }
    void repeat(char c, size_t count) {
        for (size_t i = 0; i < count; ++i) put(c);
    }
    size_t total() const { return total_; }

private:
    void flush() {
        if (used_ > 0) sink_(context_, buffer_, used_);
        used_ = 0;
    }

    TextSink sink_;
    void* context_;
    char buffer_[128];
    size_t used_ = 0;
    size_t total_ = 0;
};

struct Conversion {
    bool left = false, zero = false, plus = false, space = false, alternate = false;
    size_t width = 0;
    int precision = -1;  // none
    int length = 0;      // 'H' hh, 'h', 'l', 'q' ll (and j), 'z' (and t), 'L'
};

// A field: `prefix` (sign, 0x), `zeros` leading zeros of the precision, then
// `body`, padded to the width with spaces (or zeros after the prefix).
void emit(Output& out, const Conversion& conv, const char* prefix, size_t zeros, const char* body, size_t count) {
    const size_t prefix_length = std::strlen(prefix);
    const size_t length = prefix_length + zeros + count;
    const size_t padding = conv.width > length ? conv.width - length : 0;
    const bool zero_pad = conv.zero && !conv.left;
    if (!conv.left && !zero_pad) out.repeat(' ', padding);
    out.write(prefix, prefix_length);
    if (zero_pad) out.repeat('0', padding);
    out.repeat('0', zeros);
    out.write(body, count);
    if (conv.left) out.repeat(' ', padding);
}

const char* sign_of(const Conversion& conv, bool negative) {
    return negative ? "-" : conv.plus ? "+" : conv.space ? " " : "";
}

// Digits of `value` in `base`, ending at `end`; returns where they start.
char* digits_of(uint64_t value, unsigned base, bool upper, char* end) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    for (; value != 0; value /= base) *--p = set[value % base];
    return p;
}

void format_integer(Output& out, Conversion conv, uint64_t value, bool negative, unsigned base, bool upper) {
    char text[24];
    char* end = text + sizeof text;
    const char* start = digits_of(value, base, upper, end);
    size_t count = size_t(end - start);
    if (conv.precision >= 0) conv.zero = false;
    const size_t wanted = conv.precision < 0 ? 1 : size_t(conv.precision);
    size_t zeros = count < wanted ? wanted - count : 0;
    const char* prefix = sign_of(conv, negative);
    if (conv.alternate && base == 16 && value != 0) prefix = upper ? "0X" : "0x";
    if (conv.alternate && base == 8 && zeros == 0 && (count == 0 || *start != '0')) zeros = 1;
    emit(out, conv, prefix, zeros, start, count);
}

// Fixed point: the integer part exactly where it fits 64 bits (past that its
// last digits are zeros), the fraction as the nearest integer of fraction *
// 10^precision, half to even; up to 17 digits of it computed, the rest
// zeros.
void format_fixed(Output& out, Conversion conv, double value, bool upper) {
    const char* sign = sign_of(conv, std::signbit(value));
    if (!std::isfinite(value)) {
        conv.zero = false;
        emit(out, conv, sign, 0, std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
        return;
    }
    constexpr int kPrecisionLimit = 100;
    const int precision = conv.precision < 0 ? 6 : conv.precision < kPrecisionLimit ? conv.precision : kPrecisionLimit;
    const int computed = precision < 17 ? precision : 17;
    uint64_t scale = 1;
    for (int i = 0; i < computed; ++i) scale *= 10;
    const long double magnitude = std::fabs(static_cast<long double>(value));
    long double whole = std::floor(magnitude);
    const long double scaled = (magnitude - whole) * static_cast<long double>(scale);
    uint64_t fraction = static_cast<uint64_t>(scaled);
    const long double rest = scaled - static_cast<long double>(fraction);
    // A tie goes to the even last digit: the fraction's, or the integer
    // part's with no fraction shown (past 2^64 no double has a fraction).
    const bool odd = computed > 0 ? (fraction & 1) != 0 : whole < 1e19L && (static_cast<uint64_t>(whole) & 1) != 0;
    if (rest > 0.5L || (rest == 0.5L && odd)) ++fraction;
    if (fraction == scale) {
        fraction = 0;
        whole += 1;
    }
    size_t tens = 0;
    for (; whole >= 1e19L; ++tens) whole = std::floor(whole / 10);

    char text[24 + 310 + 1 + kPrecisionLimit];
    char* const digits_end = text + 24;
    char* start = digits_of(static_cast<uint64_t>(whole), 10, false, digits_end);
    if (start == digits_end) *--start = '0';
    char* p = digits_end;
    for (size_t i = 0; i < tens; ++i) *p++ = '0';
    if (precision > 0 || conv.alternate) *p++ = '.';
    char* const fraction_end = p + computed;
    for (char* q = digits_of(fraction, 10, false, fraction_end); q > p;) *--q = '0';
    p = fraction_end;
    for (int i = computed; i < precision; ++i) *p++ = '0';
    emit(out, conv, sign, 0, start, size_t(p - start));
}

// Reads a decimal number at `p`, moving past it.
size_t read_number(const char*& p) {
    size_t n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + size_t(*p++ - '0');
    return n;
}

// Reads the flags, width, precision and length of a conversion.
void read_conversion(const char*& p, va_list& args, Conversion& conv) {
    for (;; ++p) {
        if (*p == '-') conv.left = true;
        else if (*p == '0') conv.zero = true;
        else if (*p == '+') conv.plus = true;
        else if (*p == ' ') conv.space = true;
        else if (*p == '#') conv.alternate = true;
        else break;
    }
    if (*p == '*') {
        ++p;
        const int width = va_arg(args, int);
        if (width < 0) conv.left = true;
        conv.width = width < 0 ? size_t(-int64_t(width)) : size_t(width);
    } else {
        conv.width = read_number(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            const int precision = va_arg(args, int);
            conv.precision = precision < 0 ? -1 : precision;
        } else {
            conv.precision = int(read_number(p));
        }
    }
    switch (*p) {
        case 'h': conv.length = *++p == 'h' ? (++p, 'H') : 'h'; break;
        case 'l': conv.length = *++p == 'l' ? (++p, 'q') : 'l'; break;
        case 'j': ++p; conv.length = 'q'; break;
        case 'z':
        case 't': ++p; conv.length = 'z'; break;
        case 'L': ++p; conv.length = 'L'; break;
        default: break;
    }
}

// An integer argument of the conversion's length, as its 64 bits: one read
// of the argument list for int and one for the longer types, then narrowed.
uint64_t integer_argument(va_list& args, int length, bool is_signed) {
    const bool wide = length == 'l' || length == 'z' || length == 'q';
    const uint64_t bits = wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
    if (wide) return bits;
    switch (length) {
        case 'H': return is_signed ? uint64_t(int64_t(static_cast<signed char>(bits))) : uint8_t(bits);
        case 'h': return is_signed ? uint64_t(int64_t(static_cast<short>(bits))) : uint16_t(bits);
        default: return is_signed ? uint64_t(int64_t(static_cast<int>(bits))) : uint32_t(bits);
    }
}

// One conversion at `p` (past its '%'); moves past it.
void convert(Output& out, const char*& p, va_list& args) {
    const char* const start = p - 1;
    Conversion conv;
    read_conversion(p, args, conv);
    const char c = *p;
    if (c != '\0') ++p;
    switch (c) {
        case 'd':
        case 'i': {
            const int64_t value = int64_t(integer_argument(args, conv.length, true));
            const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
            format_integer(out, conv, magnitude, value < 0, 10, false);
            return;
        }
        case 'u': format_integer(out, conv, integer_argument(args, conv.length, false), false, 10, false); return;
        case 'o': format_integer(out, conv, integer_argument(args, conv.length, false), false, 8, false); return;
        case 'x':
        case 'X': format_integer(out, conv, integer_argument(args, conv.length, false), false, 16, c == 'X'); return;
        case 'p':
            conv.alternate = true;
            format_integer(out, conv, uint64_t(reinterpret_cast<uintptr_t>(va_arg(args, void*))), false, 16, false);
            return;
        case 'c': {
            const char ch = char(va_arg(args, int));
            conv.zero = false;
            emit(out, conv, "", 0, &ch, 1);
            return;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            size_t count = 0;
            while ((conv.precision < 0 || count < size_t(conv.precision)) && text[count] != '\0') ++count;
            conv.zero = false;
            emit(out, conv, "", 0, text, count);
            return;
        }
        case 'f':
        case 'F': {
            const double value = conv.length == 'L' ? double(va_arg(args, long double)) : va_arg(args, double);
            format_fixed(out, conv, value, c == 'F');
            return;
        }
        case 'n': (void)va_arg(args, void*); return;
        case '%': out.put('%'); return;
        default: out.write(start, size_t(p - start)); return;
    }
}

}  // namespace

size_t format_text(TextSink sink, void* context, const char* format, va_list args) {
    Output out(sink, context);
    va_list rest;
    va_copy(rest, args);
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        ++p;
        convert(out, p, rest);
    }
    va_end(rest);
    return out.total();
}

}  // namespace zavex
