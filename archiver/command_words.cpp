/*
 * Splits a command string into words in one left-to-right pass steered by the current quote state.
 * Quotes join rather than separate, so a"b c"d gives the single word ab cd.
 */
#include "command_words.h"

namespace zavex {

namespace {

enum class Quote { None, Single, Double };

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// On failure, words keeps those finished before the error; why is written only then.
bool split_command_words(const std::string& text, std::vector<std::string>* words, std::string* why) {
    words->clear();
    std::string word;
    bool in_word = false;
    Quote quote = Quote::None;
    // An opening quote also sets in_word, which tells '' (an error) from repeated blanks (nothing
    // to end).
    const auto end_word = [&] {
        if (!in_word) return true;
        if (word.empty()) return *why = "an empty word ('' or \"\")", false;
        words->push_back(word);
        word.clear();
        in_word = false;
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The bounds test comes first, so the ++i that relies on it stays inside text.
        const bool escapable = i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\');
        switch (quote) {
            case Quote::Single:
                if (c == '\'') quote = Quote::None;
                else word += c;
                break;
            case Quote::Double:
                if (c == '"') quote = Quote::None;
                else if (c == '\\' && escapable) word += text[++i];
                else word += c;
                break;
            case Quote::None:
                if (blank(c)) {
                    if (!end_word()) return false;
                    break;
                }
                in_word = true;
                if (c == '\'') quote = Quote::Single;
                else if (c == '"') quote = Quote::Double;
                else if (c != '\\') word += c;
                else if (i + 1 == text.size()) return *why = "a backslash at the end", false;
                else word += text[++i];
                break;
        }
    }
    // Tested before the last end_word, so a lone " is reported as unclosed, not as an empty word.
    if (quote != Quote::None) return *why = quote == Quote::Single ? "an unclosed '" : "an unclosed \"", false;
    // No blank need follow the last word, so it is ended here.
    if (!end_word()) return false;
    if (words->empty()) return *why = "no program", false;
    return true;
}

}  // namespace zavex
