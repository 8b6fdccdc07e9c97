// A stdio stream that is closed with its owner (a close that must be checked
// is done by hand, with release()).
#pragma once
#include <cstdio>
#include <memory>

namespace zavex {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace zavex
