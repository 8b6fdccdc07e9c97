#include "wildcard.h"

#include <algorithm>

#include "case_table.h"

namespace zavex {

namespace {

using Byte = unsigned char;

// Results of match: 1 and 0, and kNoLaterStart, which also means no match
// and tells every star around it that starting it later cannot match
// either (see match_star).
constexpr int kNoLaterStart = -1;

int match(const Byte* mask, const Byte* name, int ic);

bool same_byte(unsigned a, unsigned b, int ic) {
    if (ic) return lower_case(static_cast<Byte>(a)) == lower_case(static_cast<Byte>(b));
    return a == b;
}

// `rest` is the mask after a star. The rest is tried at every position that
// leaves at least one byte of the name, never at its empty end.
//
// When it matches at none of them, an enclosing star need not try its later
// positions: between the two stars each mask element takes exactly one byte,
// so a later start of the outer star only reaches this star at a later
// position, and this star would try a subset of the positions that have
// just failed. Without this, a mask with k stars costs the name's length to
// the power k, which a hostile name of 256 bytes turns into hours.
int match_star(const Byte* rest, const Byte* name, int ic) {
    if (*rest == '\0') return 1;
    for (; *name != '\0'; ++name) {
        const int result = match(rest, name, ic);
        if (result != 0) return result;
    }
    return kNoLaterStart;
}

// The "]" that closes a set whose bytes begin at `set`, or null when the
// mask ends first. An escaped "]" does not close it.
const Byte* closing_bracket(const Byte* set) {
    for (const Byte* at = set; *at != '\0'; ++at) {
        if (*at == '\\') {
            if (*++at == '\0') return nullptr;
        } else if (*at == ']') {
            return at;
        }
    }
    return nullptr;
}

// Whether the set's bytes [set, close) hold the byte `c`. A leading "-" is
// literal, "a-z" is a range whose start comes from the mask byte before the
// "-", and "\" makes the next byte literal.
bool set_holds(const Byte* set, const Byte* close, Byte c, int ic) {
    bool escaped = (*set == '-');
    const Byte* range_start = nullptr;
    for (const Byte* b = set; b < close; ++b) {
        if (*b == '\\' && !escaped) {
            escaped = true;
        } else if (*b == '-' && !escaped) {
            range_start = b - 1;
        } else {
            if (b[1] != '-') {
                const unsigned first = range_start ? *range_start : *b;
                for (unsigned v = first; v <= *b; ++v)
                    if (same_byte(v, c, ic)) return true;
            }
            range_start = nullptr;
            escaped = false;
        }
    }
    return false;
}

// `set` is the mask after "[".
int match_set(const Byte* set, const Byte* name, int ic) {
    if (*name == '\0') return 0;
    const bool negated = (*set == '!' || *set == '^');
    if (negated) ++set;
    const Byte* close = closing_bracket(set);
    if (!close) return 0;
    if (set_holds(set, close, *name, ic) == negated) return 0;
    return match(close + 1, name + 1, ic);
}

int match_literal(Byte c, const Byte* rest, const Byte* name, int ic) {
    if (*name == '\0' || !same_byte(c, *name, ic)) return 0;
    return match(rest, name + 1, ic);
}

int match(const Byte* mask, const Byte* name, int ic) {
    switch (*mask) {
        case '\0': return *name == '\0';
        case '?': return *name != '\0' ? match(mask + 1, name + 1, ic) : 0;
        case '*': return match_star(mask + 1, name, ic);
        case '[': return match_set(mask + 1, name, ic);
        case '\\': return mask[1] != '\0' ? match_literal(mask[1], mask + 2, name, ic) : 0;
        default: return match_literal(*mask, mask + 1, name, ic);
    }
}

}  // namespace

int recmatch(const char* p, const char* s, int ic) {
    return match(reinterpret_cast<const Byte*>(p), reinterpret_cast<const Byte*>(s), ic) == 1 ? 1 : 0;
}

}  // namespace zavex

namespace zavex {
namespace {

// The end of a bracket set that opens at `open` ("["), past its closing "]";
// the mask's end when it has none.
size_t end_of_set(const std::string& mask, size_t open) {
    size_t i = open + 1;
    if (i < mask.size() && (mask[i] == '!' || mask[i] == '^')) ++i;
    for (; i < mask.size(); ++i) {
        if (mask[i] == '\\') {
            ++i;
        } else if (mask[i] == ']') {
            return i + 1;
        }
    }
    return mask.size();
}

}  // namespace

std::string mask_for_stored_names(const std::string& typed) {
    std::string mask;
    for (size_t i = 0; i < typed.size();) {
        size_t next = i + 1;
        if (typed[i] == '\\') next = std::min(i + 2, typed.size());
        else if (typed[i] == '[') next = end_of_set(typed, i);
        if (typed[i] == '/') mask += "[/\\\\]";
        else mask.append(typed, i, next - i);
        i = next;
    }
    return mask;
}

}  // namespace zavex
