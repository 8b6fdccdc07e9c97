#include "self_exe.h"

namespace zavex {

FILE* open_own_executable() { return std::fopen("/proc/self/exe", "rb"); }

}  // namespace zavex
