// A symbol the C++ runtime expects from the C library it was built for,
// supplied for the compact C library of the static extractor; and, to keep
// the program small, the runtime's own error paths in a lighter form (see
// the end of the file; the unwinder's lookup is in frame_lookup.cpp).
#include <stdlib.h>
#include <unistd.h>
#include <unwind.h>

#include <exception>
#include <new>

extern "C" {

// 0: the runtime always uses atomic reference counts.
char __libc_single_threaded = 0;

// Functions that get their cleanups only from the link-time optimiser's
// inlining are given the C language's personality routine, which links
// its own reader of the cleanup tables (some 1.1 KB). The tables are the
// same for both languages, and the C++ routine reads cleanups as the C one
// does: it takes its place.
_Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class exception_class,
                                         _Unwind_Exception* exception, _Unwind_Context* context);
_Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class exception_class,
                                         _Unwind_Exception* exception, _Unwind_Context* context) {
    return __gxx_personality_v0(version, actions, exception_class, exception, context);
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
