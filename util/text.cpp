/*
 * Splits command text without copying: splitTokens writes zeros into the line and returns pointers
 * into it, so the line must outlive its tokens, and rejoinTokens turns those zeros back into
 * spaces. joinTokens copies into a separate buffer instead.
 */
#include "util/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

bool equalsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    // Both texts end here together; a shorter one has already differed at its zero.
    if (x == 0) return true;
  }
}

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

char* trimLine(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && isTrimmed(line[n - 1])) line[--n] = 0;
  while (*line && isTrimmed(*line)) ++line;
  return line;
}

int splitTokens(char* line, char** tokens, int maxTokens) {
  int count = 0;
  char* p = line;
  while (*p && count < maxTokens) {
    while (*p == ' ') ++p;
    if (!*p) break;
    tokens[count++] = p;
    while (*p && *p != ' ') ++p;
    // Stepping past the zero matters: the outer loop would otherwise take it for the line's end.
    if (*p) *p++ = 0;
  }
  return count;
}

// For "go  depth 5" from 1, only the zero after "depth" becomes a space, giving "depth 5".
char* rejoinTokens(char** tokens, int count, int from) {
  // splitTokens ended each token but the line's last by writing a zero over
  // the space after it.
  for (int i = from; i + 1 < count; ++i) tokens[i][std::strlen(tokens[i])] = ' ';
  return tokens[from];
}

bool joinTokens(char* const* tokens, int count, char* out, size_t capacity) {
  size_t length = 0;
  for (int i = 0; i < count; ++i) length += std::strlen(tokens[i]) + 1;
  // Tokens "ab" and "c" need 3 + 2 bytes plus the zero, so capacity 6 is just enough.
  if (length + 1 > capacity) return false;
  out[0] = 0;
  for (int i = 0; i < count; ++i) {
    std::strcat(out, tokens[i]);
    std::strcat(out, " ");
  }
  return true;
}

int32_t readNumber(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  // Digits beyond even long long make strtoll return its own limit, which is clamped here too.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}
