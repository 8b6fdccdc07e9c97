// zavex create --run 'PROGRAM [ARGS...]': the command split into words, as
// the archive program will hand them to the program (no shell runs).
#pragma once
#include <string>
#include <vector>

namespace zavex {

// Splits `text` into words: blanks (spaces and tabs) separate words;
// inside single quotes every character stands for itself; inside double
// quotes a backslash keeps a following " or \ and stands for itself
// before anything else; outside quotes a backslash keeps the next
// character. Nothing is expanded. False, with the reason, for an unclosed
// quote, a backslash at the end, an empty word ('' or ""), or no word.
bool split_command_words(const std::string& text, std::vector<std::string>* words, std::string* why);

}  // namespace zavex
