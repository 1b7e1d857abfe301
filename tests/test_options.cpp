// "setoption": the name is every word between "name" and "value", the value
// every word after "value", each joined by single spaces.
#include <cstring>

#include "engine_support.h"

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
