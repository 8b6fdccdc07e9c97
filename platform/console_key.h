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
// half of a two-code key) is judged by its second code. On a terminal,
// whatever was typed ahead behind the answer is then discarded, so that the
// rest of an answer such as "yes" reaches neither the next question nor the
// shell. Returns the low eight bits of the code.
unsigned char read_answer_key();

// Discards what has been typed on the terminal since the last key was read,
// when a key was read from it at all (the rest of an answer typed while the
// run went on); else does nothing.
void discard_typed_ahead();

}  // namespace zavex
