// The extractor program, embedded at build time: every archive starts with it.
#pragma once
#include <cstddef>

namespace zavex {

const unsigned char* embedded_stub_data();
size_t embedded_stub_size();

}  // namespace zavex
