#pragma once
// Text helpers for command lines: the console and the UCI protocol read their
// input through these, and the configuration compares its names with them.
#include <cstddef>
#include <cstdint>

// True when the two texts are equal ignoring the case of ASCII letters.
bool equalsNoCase(const char* a, const char* b);
// Removes trailing, then leading space, tab, carriage return and newline;
// returns the first kept character of line (which is modified).
char* trimLine(char* line);
// Splits at single spaces into at most maxTokens tokens (pointers into line,
// which is modified); runs of spaces give no empty tokens.  Returns the count.
// A line of n characters holds at most (n + 1) / 2 tokens; with fewer places
// than that its tokens beyond maxTokens are not taken.
int splitTokens(char* line, char** tokens, int maxTokens);
// The line from token `from` (below count) on as it stood before splitTokens
// made `tokens` of it, runs of spaces and all: the tokens from `from` on are
// joined back in place (they are one text afterwards), and tokens[from] is
// returned.
char* rejoinTokens(char** tokens, int count, int from);
// Joins `count` tokens, each followed by one space, into `out` (a FEN's six
// fields, for one); false, with `out` unchanged, when the text and its
// terminating zero would not fit in `capacity` bytes.
bool joinTokens(char* const* tokens, int count, char* out, size_t capacity);
// Reads a decimal number as strtol does (optional sign and digits, 0 when
// there are none), held within the 32-bit range.
int32_t readNumber(const char* text);
