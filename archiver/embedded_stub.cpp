/*
 * Exposes the bytes between two linked symbols; the end symbol lies one past the last byte.
 */
#include "embedded_stub.h"

extern "C" const unsigned char zavex_stub_begin[];
extern "C" const unsigned char zavex_stub_end[];

namespace zavex {

const unsigned char* embedded_stub_data() { return zavex_stub_begin; }
size_t embedded_stub_size() { return size_t(zavex_stub_end - zavex_stub_begin); }

}  // namespace zavex
