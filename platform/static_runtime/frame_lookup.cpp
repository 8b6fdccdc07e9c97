// How the exception unwinder finds the unwind entry (FDE) of a code address,
// for the small static extractor: a binary search of the sorted table that
// the linker writes beside the unwind tables (--eh-frame-hdr). The C++
// runtime's own lookup also carries code to register, sort and search
// tables at run time (some 9 KB), which a program of one image never needs,
// and sorted without a lock on the first exception.
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Pointer encodings of the unwind tables (their low four bits: the format;
// the next three: what the value is relative to).
constexpr uint8_t kOmit = 0xff;
constexpr uint8_t kIndirect = 0x80;
constexpr uint8_t kPcRelative = 0x10;
constexpr uint8_t kDataRelative = 0x30;
constexpr uint8_t kTableEncoding = kDataRelative | 0x0b;  // 32-bit signed, from the table's start

template <typename T>
T load(const uint8_t* p) {
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

uint64_t read_leb128(const uint8_t*& p, bool is_signed) {
    uint64_t value = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
        byte = *p++;
        if (shift < 64) value |= uint64_t(byte & 0x7f) << shift;
        shift += 7;
    } while (byte & 0x80);
    if (is_signed && shift < 64 && (byte & 0x40)) value |= ~uint64_t(0) << shift;
    return value;
}

// A value in `encoding` at `p`, moving past it; `data` is what data-relative
// values count from. Indirect values are not followed (only a CIE's
// personality routine is stored so, and it is passed over).
uintptr_t read_encoded(const uint8_t*& p, uint8_t encoding, uintptr_t data) {
    const uintptr_t at = uintptr_t(p);
    uintptr_t value;
    switch (encoding & 0x0f) {
        case 0x00: value = load<uint64_t>(p), p += 8; break;
        case 0x01: value = read_leb128(p, false); break;
        case 0x02: value = load<uint16_t>(p), p += 2; break;
        case 0x03: value = load<uint32_t>(p), p += 4; break;
        case 0x04: value = load<uint64_t>(p), p += 8; break;
        case 0x09: value = read_leb128(p, true); break;
        case 0x0a: value = uintptr_t(intptr_t(load<int16_t>(p))), p += 2; break;
        case 0x0b: value = uintptr_t(intptr_t(load<int32_t>(p))), p += 4; break;
        case 0x0c: value = load<uint64_t>(p), p += 8; break;
        default: abort();
    }
    switch (encoding & 0x70) {
        case 0x00: break;
        case kPcRelative: value += at; break;
        case kDataRelative: value += data; break;
        default: abort();
    }
    return value;
}

// The pointer encoding of the FDEs that share `cie` (its augmentation 'R').
uint8_t fde_encoding(const uint8_t* cie) {
    const uint8_t* p = cie + 8;  // past the length and the CIE mark
    const uint8_t version = *p++;
    const char* augmentation = reinterpret_cast<const char*>(p);
    p += strlen(augmentation) + 1;
    if (augmentation[0] != 'z') return 0x00;
    read_leb128(p, false);  // code alignment
    read_leb128(p, true);   // data alignment
    if (version == 1) ++p;  // return address register
    else read_leb128(p, false);
    read_leb128(p, false);  // augmentation length
    for (const char* a = augmentation + 1; *a != '\0'; ++a) {
        switch (*a) {
            case 'R': return *p;
            case 'P': {
                const uint8_t encoding = *p++;
                read_encoded(p, uint8_t(encoding & ~kIndirect), 0);
                break;
            }
            case 'L': ++p; break;
            case 'S':
            case 'B': break;
            default: abort();
        }
    }
    return 0x00;
}

// The linker's name for this program's own ELF header, which is loaded with
// its code: the program headers lie behind it, among them the one that
// locates the table of FDEs.
extern "C" const ElfW(Ehdr) __ehdr_start;

const uint8_t* fde_table_header() {
    const uint8_t* const image = reinterpret_cast<const uint8_t*>(&__ehdr_start);
    const auto* const headers = reinterpret_cast<const ElfW(Phdr)*>(image + __ehdr_start.e_phoff);
    uintptr_t bias = 0;  // where the image lies against its link addresses
    const uint8_t* header = nullptr;
    for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
        const ElfW(Phdr)& ph = headers[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) bias = uintptr_t(image) - ph.p_vaddr;
        if (ph.p_type == PT_GNU_EH_FRAME) header = reinterpret_cast<const uint8_t*>(ph.p_vaddr);
    }
    return header ? header + bias : nullptr;
}

}  // namespace

extern "C" {

struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};

// The FDE whose code holds `pc`, or null (the unwinder then ends the
// program, as for code without unwind tables).
const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases) {
    const uintptr_t at = uintptr_t(pc);
    const uint8_t* const header = fde_table_header();
    if (!header || header[0] != 1 || header[2] == kOmit || header[3] != kTableEncoding) return nullptr;
    const uint8_t* p = header + 4;
    read_encoded(p, header[1], uintptr_t(header));  // where the tables start
    const uintptr_t count = read_encoded(p, header[2], uintptr_t(header));
    // Pairs of 32-bit offsets from the header: an FDE's first code address,
    // the FDE; sorted by address. The last entry that starts at or below pc.
    const uint8_t* const table = p;
    const auto start_of = [&](uintptr_t i) { return uintptr_t(header) + uintptr_t(intptr_t(load<int32_t>(table + 8 * i))); };
    if (count == 0 || at < start_of(0)) return nullptr;
    uintptr_t low = 0, high = count;
    while (high - low > 1) {
        const uintptr_t middle = low + (high - low) / 2;
        if (start_of(middle) <= at) low = middle;
        else high = middle;
    }
    const uint8_t* const fde = header + intptr_t(load<int32_t>(table + 8 * low + 4));
    const uint8_t* const cie = fde + 4 - load<uint32_t>(fde + 4);
    const uint8_t encoding = fde_encoding(cie);
    const uint8_t* q = fde + 8;
    const uintptr_t begin = read_encoded(q, encoding, 0);
    const uintptr_t range = read_encoded(q, uint8_t(encoding & 0x0f), 0);
    if (at >= begin + range) return nullptr;
    bases->tbase = nullptr;
    bases->dbase = nullptr;
    bases->func = reinterpret_cast<void*>(begin);
    return fde;
}

}  // extern "C"
