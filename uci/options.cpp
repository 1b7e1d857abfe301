#include "uci/options.h"

#include <cstdio>

#include "search/helpers.h"
#include "search/limits.h"
#include "search/strength.h"
#include "search/tt.h"
#include "util/text.h"

namespace {

using Type = UciOption::Type;

}  // namespace

const std::vector<UciOption>& uciOptions() {
  static const std::vector<UciOption> options = {
      {"Hash", Type::spin, 256, 8, TranspositionTable::maxMegabytes},
      {"Ponder", Type::check, 0, 0, 0, "true"},
      {"Threads", Type::spin, 1, 1, HelperThreads::maxThreads},
      {"MultiPV", Type::spin, 1, 1, maxSearchLines},
      {"Clear Hash", Type::button},
      {"Move Overhead", Type::spin, 0, 0, 5000},
      {"OwnBook", Type::check},
      {"BookFile", Type::string},
      {"UCI_Chess960", Type::check, 0, 0, 0, "false"},
      {"UCI_LimitStrength", Type::check, 0, 0, 0, "false"},
      {"UCI_Elo", Type::spin, strength::defaultElo, strength::minElo, strength::maxElo},
      {"Skill Level", Type::spin, strength::fullSkill, 0, strength::fullSkill},
  };
  return options;
}

const UciOption* findUciOption(const char* name) {
  for (const UciOption& option : uciOptions())
    if (equalsNoCase(option.name, name)) return &option;
  return nullptr;
}

int32_t spinValue(const UciOption& option, const char* text) { return option.clamp(readNumber(text)); }

std::string optionLines(const OptionDefaults& configured) {
  std::string lines;
  for (const UciOption& option : uciOptions()) {
    std::string fallback;
    const char* value = option.defaultText;
    if (value == nullptr) {
      for (const auto& [name, text] : configured)
        if (equalsNoCase(name.c_str(), option.name)) fallback = text;
      value = fallback.c_str();
    }
    char line[1024];
    switch (option.type) {
      case Type::spin:
        std::snprintf(line, sizeof line, "option name %s type spin default %d min %d max %d", option.name,
                      option.defaultValue, option.min, option.max);
        break;
      case Type::check:
        std::snprintf(line, sizeof line, "option name %s type check default %s", option.name, value);
        break;
      case Type::button:
        std::snprintf(line, sizeof line, "option name %s type button", option.name);
        break;
      case Type::string:
        // A path of any length.
        lines += std::string("option name ") + option.name + " type string default " + (*value ? value : "<empty>");
        line[0] = 0;
        break;
    }
    lines += line;
    lines += '\n';
  }
  return lines;
}
