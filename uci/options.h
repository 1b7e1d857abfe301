#pragma once
// The UCI options: one entry an option, holding its declaration (name, type,
// default, range) and what setting it does.  The controller makes the table
// (app/options.cpp), "uci" declares the options from it and "setoption"
// applies them through it, so that an option is added in one place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct UciOption {
  enum class Type { spin, check, button, string };

  // What "setoption" gives an option, read for its type: a spin's number
  // (as readNumber reads it) held within the range, a check's true or false,
  // a string's text exactly as given (an empty value, or "<empty>" as
  // interfaces also send an empty string, is the empty text).
  struct Value {
    int32_t number = 0;
    bool on = false;
    std::string text;
  };
  using Apply = std::function<void(const Value&)>;

  static UciOption spin(const char* name, int32_t defaultValue, int32_t min, int32_t max, Apply apply);
  static UciOption check(const char* name, bool defaultValue, Apply apply);
  static UciOption button(const char* name, Apply apply);
  static UciOption text(const char* name, std::string defaultText, Apply apply);
  // An option that "uci" does not declare (a setting for tests and matches):
  // its value is the text as given (an empty one gives it nothing).
  static UciOption hidden(const char* name, Apply apply);

  // A spin value held within the range.
  int32_t clamp(int32_t value) const { return value < min ? min : value > max ? max : value; }
  // Reads `text` (null: no value) for this option's type; false when it
  // gives the option nothing to apply: no value (a button needs none), a
  // spin's or a check's empty value, a check's text that is neither "true"
  // nor "false", or a hidden option's empty value.
  bool read(const char* text, Value& value) const;
  // The "option" line of "uci" (without its newline); empty for a hidden one.
  std::string declaration() const;

  const char* name;
  Type type;
  Apply apply;
  int32_t defaultValue = 0;  // spin
  int32_t min = 0;           // spin: the range
  int32_t max = 0;
  std::string defaultText;  // check: "true" or "false"; string: its default ("" shows as "<empty>")
  bool declared = true;

 private:
  UciOption(const char* name, Type type, Apply apply);
};

class UciOptions {
 public:
  void add(UciOption option) { options_.push_back(std::move(option)); }
  // The option of that name (compared without regard to case); null for none.
  const UciOption* find(const char* name) const;
  // Sets an option as "setoption" names it: nothing happens for an unknown
  // name or a value its type cannot take.
  void set(const char* name, const char* value) const;
  // The "option" lines of "uci", each ended by a newline, in the order the
  // options were added.
  std::string declarations() const;
  const std::vector<UciOption>& all() const { return options_; }

 private:
  std::vector<UciOption> options_;
};
