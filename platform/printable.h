// Names and texts from an archive (or a disk) as they are shown on a
// terminal: control bytes, which could move the cursor, hide lines or change
// colours, are shown as "\xHH" instead of being sent.
#pragma once
#include <cstddef>
#include <string>

namespace zavex {

// `name` with every byte below 0x20 and 0x7F written as "\xHH" (two upper-
// case hex digits); every other byte as it is, so normal names print
// unchanged.
std::string printable_name(const std::string& name);
std::string printable_name(const char* name);

// The same for a text that keeps its layout (a banner): tab, line feed and
// carriage return pass unchanged.
std::string printable_text(const char* text, size_t len);

// The same for one line of text (a signature's comment): only tab passes.
std::string printable_line(const std::string& line);

}  // namespace zavex
