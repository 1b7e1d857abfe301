/*
 * Builds option entries, turns the text of a setting into a typed value and writes the lines that
 * declare the options. Each factory fills the fields its type uses, and reading and declaring both
 * branch on that type. Setting an option chains the steps: find the entry, read the text, and call
 * its `apply` only if the read succeeded.
 */
#include "uci/options.h"

#include <cstdio>

#include "util/text.h"

UciOption::UciOption(const char* name, Type type, Apply apply) : name(name), type(type), apply(std::move(apply)) {}

UciOption UciOption::spin(const char* name, int32_t defaultValue, int32_t min, int32_t max, Apply apply) {
  UciOption option(name, Type::spin, std::move(apply));
  option.defaultValue = defaultValue;
  option.min = min;
  option.max = max;
  return option;
}

UciOption UciOption::check(const char* name, bool defaultValue, Apply apply) {
  UciOption option(name, Type::check, std::move(apply));
  option.defaultText = defaultValue ? "true" : "false";
  return option;
}

UciOption UciOption::button(const char* name, Apply apply) { return UciOption(name, Type::button, std::move(apply)); }

UciOption UciOption::text(const char* name, std::string defaultText, Apply apply) {
  UciOption option(name, Type::string, std::move(apply));
  option.defaultText = std::move(defaultText);
  return option;
}

UciOption UciOption::hidden(const char* name, Apply apply) {
  UciOption option(name, Type::string, std::move(apply));
  option.declared = false;
  return option;
}

bool UciOption::read(const char* text, Value& value) const {
  // Tested before the null check, because a button arrives without a value and must still be
  // applied.
  if (type == Type::button) return true;  // any value is ignored
  if (text == nullptr) return false;
  // A number or a truth value is one word: spaces before it do not count,
  // and without it there is nothing to apply.
  const char* word = text;
  while (*word == ' ') ++word;
  switch (type) {
    case Type::spin:
      if (*word == 0) return false;
      // A number outside the range is moved to the nearer bound, not refused: with a range of 1 to
      // 64, 100 is applied as 64.
      value.number = clamp(readNumber(word));
      return true;
    case Type::check:
      if (!equalsNoCase(word, "true") && !equalsNoCase(word, "false")) return false;
      value.on = equalsNoCase(word, "true");
      return true;
    default:
      if (!declared && *text == 0) return false;
      // Takes `text`, not `word`, so that leading spaces stay part of a string. A hidden option
      // gets "<empty>" as plain text.
      value.text = declared && equalsNoCase(text, "<empty>") ? "" : text;
      return true;
  }
}

std::string UciOption::declaration() const {
  if (!declared) return "";
  char line[256];
  switch (type) {
    case Type::spin:
      std::snprintf(line, sizeof line, "option name %s type spin default %d min %d max %d", name, defaultValue, min,
                    max);
      return line;
    case Type::check:
      return std::string("option name ") + name + " type check default " + defaultText;
    case Type::button:
      return std::string("option name ") + name + " type button";
    default:
      // A path of any length.
      return std::string("option name ") + name + " type string default " +
             (defaultText.empty() ? "<empty>" : defaultText);
  }
}

// With duplicate names the first one added wins. The pointer leads into the vector, so a later
// `add` may leave it dangling.
const UciOption* UciOptions::find(const char* name) const {
  for (const UciOption& option : options_)
    if (equalsNoCase(option.name, name)) return &option;
  return nullptr;
}

void UciOptions::set(const char* name, const char* value) const {
  const UciOption* option = find(name);
  UciOption::Value read;
  if (option != nullptr && option->read(value, read)) option->apply(read);
}

std::string UciOptions::declarations() const {
  std::string lines;
  for (const UciOption& option : options_)
    if (option.declared) lines += option.declaration() + '\n';
  return lines;
}
