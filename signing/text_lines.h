// The text around keys and signatures: base64 lines, comment lines, key IDs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavex {

using KeyId = std::array<uint8_t, 8>;

constexpr const char kUntrustedPrefix[] = "untrusted comment: ";
constexpr const char kTrustedPrefix[] = "trusted comment: ";

// Standard base64 with padding.
std::string base64_encode(const uint8_t* data, size_t size);
// True when `text` is base64 of exactly `size` bytes.
bool base64_decode_exact(const std::string& text, uint8_t* out, size_t size);

// How key IDs are shown: hex of the bytes in reverse order, upper case.
std::string key_id_text(const KeyId& id);

// The lines of a text file, without their line ends ("\n" or "\r\n"). A
// last line without a line end counts; the empty rest after a final line
// end does not.
std::vector<std::string> split_lines(const std::string& text);

// The text after `prefix` when `line` starts with it.
bool strip_prefix(const std::string& line, const char* prefix, std::string* rest);

}  // namespace zavex
