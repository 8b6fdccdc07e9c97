// The archiver's one error type: what keeps zavex from making an archive or
// a key file, worded whole; zavex prints it after "zavex: ".
#pragma once
#include <stdexcept>

namespace zavex {

struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace zavex
