#include "stored_command.h"

#include "printable.h"

namespace zavex {

namespace {

std::string shown_word(const std::string& word) {
    const std::string text = printable_name(word);
    if (!word.empty() && word.find_first_of(" '\"\\") == std::string::npos) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string shown_command(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + shown_word(w);
    return line;
}

}  // namespace zavex
