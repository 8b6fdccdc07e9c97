// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavex::fuzz {

// Splits `data` at NUL bytes into at most `max_parts` strings.
std::vector<std::string> split_at_nul(const uint8_t* data, size_t size, size_t max_parts);

// A fresh, empty scratch folder for this process (made once, emptied on each call).
const std::string& scratch_dir();

// Removes everything inside `dir`.
void empty_dir(const std::string& dir);

// Stops the process with a message when `condition` is false: a finding.
void require(bool condition, const char* what);

}  // namespace zavex::fuzz
