#pragma once
// The UCI options, in one table: each option's name, type, default and range.
// The "uci" command declares them from it, and "setoption" values of spin
// options are clamped into its ranges.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct UciOption {
  enum class Type { spin, check, button, string };

  const char* name;
  Type type;
  int32_t defaultValue = 0;  // spin
  int32_t min = 0;           // spin: the range
  int32_t max = 0;
  // check: "true" or "false"; string: the text ("" shows as "<empty>").
  // Null: the default comes with the configuration (OwnBook, BookFile).
  const char* defaultText = nullptr;

  // A spin value held within the range.
  int32_t clamp(int32_t value) const { return value < min ? min : value > max ? max : value; }
};

// The options in the order "uci" declares them.
const std::vector<UciOption>& uciOptions();
// The option of that name (compared without regard to case); null for none.
const UciOption* findUciOption(const char* name);
// The spin option's value that the text of "setoption" gives: a number as
// readNumber reads it, clamped into the option's range.
int32_t spinValue(const UciOption& option, const char* text);

// The defaults that the configuration gives, by option name, as text.
using OptionDefaults = std::vector<std::pair<std::string, std::string>>;
// The "option" lines of "uci", each ended by a newline.
std::string optionLines(const OptionDefaults& configured);
