// Two symbols the C++ runtime expects from the C library it was built for,
// supplied for the compact C library of the static extractor; and, to keep
// the program small, the runtime's own error paths in a lighter form (see
// the end of the file).
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <exception>
#include <new>

extern "C" {

// 0: the runtime always uses atomic reference counts.
char __libc_single_threaded = 0;

// Where the exception unwinder finds the unwind tables of the object that
// holds a code address: here, the one program image.
struct dl_find_object {
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    void* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long dlfo_reserved[7];
};

namespace {
struct Search {
    uintptr_t pc;
    dl_find_object* out;
    bool found;
};

int visit_object(dl_phdr_info* info, size_t, void* data) {
    Search* s = static_cast<Search*>(data);
    uintptr_t low = UINTPTR_MAX, high = 0, eh_frame = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD) {
            if (start < low) low = start;
            if (start + ph.p_memsz > high) high = start + ph.p_memsz;
        } else if (ph.p_type == PT_GNU_EH_FRAME) {
            eh_frame = start;
        }
    }
    if (s->pc < low || s->pc >= high) return 0;
    *s->out = dl_find_object{};
    s->out->dlfo_map_start = reinterpret_cast<void*>(low);
    s->out->dlfo_map_end = reinterpret_cast<void*>(high);
    s->out->dlfo_eh_frame = reinterpret_cast<void*>(eh_frame);
    s->found = eh_frame != 0;
    return 1;
}
}  // namespace

int _dl_find_object(void* pc, dl_find_object* result) {
    Search s{reinterpret_cast<uintptr_t>(pc), result, false};
    dl_iterate_phdr(visit_object, &s);
    return s.found ? 0 : -1;
}

}  // extern "C"

// The runtime's default handler for an exception nobody catches names the
// exception's type, which links the whole symbol demangler (some 45 KB).
// This one says that much in one line and aborts, as the default does.
namespace {
[[noreturn]] void terminate_briefly() {
    static const char line[] = "zavex-sfx: internal error: an exception was not caught\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    abort();
}
}  // namespace

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = terminate_briefly;
}

// The standard library's containers, strings and std::function report
// misuse through these functions, which libstdc++ keeps in one object with
// every exception class of the library and their message strings. A size
// past what can be allocated is reported as a failed allocation, which the
// program reports as "Not enough memory"; the others mean a fault in the
// program itself and end it as an uncaught exception would.
namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { terminate_briefly(); }
void __throw_out_of_range_fmt(const char*, ...) { terminate_briefly(); }
void __throw_bad_function_call() { terminate_briefly(); }
}  // namespace std
