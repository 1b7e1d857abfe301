// The UCI protocol: its commands, the options table and the input poll.
#include <cstring>

#include "engine_support.h"
#include "uci/options.h"

// "setoption": the name is every word between "name" and "value", the value
// every word after "value", each joined by single spaces.
TEST(SetOption, NamesAndValuesOfSeveralWords) {
  struct Case {
    const char* line;
    const char* name;   // nullptr: no option is set
    const char* value;  // "(none)": set without a value
  };
  const Case cases[] = {
      {"setoption name Hash value 64", "Hash", "64"},
      {"SETOPTION NAME Threads VALUE 2", "Threads", "2"},
      {"setoption name Clear Hash", "Clear Hash", "(none)"},
      {"setoption name Clear Hash value", "Clear Hash", "(none)"},
      {"setoption name Move   Overhead value 100", "Move Overhead", "100"},
      {"setoption name BookFile value /home/me/my books/book.bin", "BookFile", "/home/me/my books/book.bin"},
      // A later "value" belongs to the value; the first word of a name may be "value".
      {"setoption name BookFile value a value b", "BookFile", "a value b"},
      {"setoption name value value 3", "value", "3"},
      {"setoption name Hash value 16 MB", "Hash", "16 MB"},
      {"setoption name", nullptr, nullptr},
      {"setoption Hash value 64", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Engine engine;
    char line[256];
    std::snprintf(line, sizeof line, "%s", c.line);
    char* tokens[64];
    const int count = splitTokens(line, tokens, 64);
    engine.protocol->handleCommand(tokens, count);
    if (c.name == nullptr) {
      EXPECT_TRUE(engine.listener.options.empty()) << c.line;
    } else {
      ASSERT_EQ(engine.listener.options.size(), 1u) << c.line;
      EXPECT_EQ(engine.listener.options[0].first, c.name) << c.line;
      EXPECT_EQ(engine.listener.options[0].second, c.value) << c.line;
    }
  }
}

// Every spin option takes a value within its range whatever the text says,
// and its default lies within the range; names match without regard to case.
TEST(Options, SpinValuesAreClampedToTheTable) {
  struct Case {
    const char* name;
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"Hash", "2000", 1024},  {"hash", "7", 8},      {"HASH", "64", 64},       {"Hash", "x", 8},
      {"Threads", "9", 4},     {"Threads", "0", 1},   {"Threads", "-3", 1},     {"MultiPV", "3", 3},
      {"MultiPV", "99", 8},    {"Move Overhead", "-1", 0}, {"move overhead", "6000", 5000},
  };
  for (const Case& c : cases) {
    const UciOption* option = findUciOption(c.name);
    ASSERT_NE(option, nullptr) << c.name;
    EXPECT_EQ(option->type, UciOption::Type::spin) << c.name;
    EXPECT_EQ(spinValue(*option, c.text), c.value) << c.name << " " << c.text;
  }
  EXPECT_EQ(findUciOption("Hash Size"), nullptr);
  for (const UciOption& option : uciOptions())
    if (option.type == UciOption::Type::spin) {
      EXPECT_LE(option.min, option.defaultValue) << option.name;
      EXPECT_LE(option.defaultValue, option.max) << option.name;
    }
}

// The configuration's defaults fill the options that have none of their own.
TEST(Options, DeclarationsTakeTheConfiguredDefaults) {
  const std::string lines = optionLines({{"ownbook", "false"}, {"BookFile", ""}});
  EXPECT_NE(lines.find("option name OwnBook type check default false\noption name BookFile type string default "
                       "<empty>\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("option name Hash type spin default 256 min 8 max 1024\n"), 0u) << lines;
  size_t count = 0;
  for (char c : lines) count += c == '\n';
  EXPECT_EQ(count, uciOptions().size());
}
