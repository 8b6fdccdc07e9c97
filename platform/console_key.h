// Reading one key for a yes/no answer.
#pragma once

namespace zavex {

// Reads one key. On a terminal: without waiting for Enter, echoed by the
// terminal, whose settings are restored afterwards; a key that arrives as an
// escape sequence is taken whole and returned as its first byte (0x1B).
// Otherwise: the next byte of standard input that is not a line end
// (carriage return or line feed), read unbuffered.
// Returns the byte (0..255), or -1 at end of input.
int read_console_key();

// One answer to a yes/no question: a key whose first code is 0 (the first
// half of a two-code key) is judged by its second code. Returns the low
// eight bits of the code.
unsigned char read_answer_key();

}  // namespace zavex
