// The text helpers of the command lines (util/text.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/text.h"

namespace {

// Six fields, the first of `first` characters: the joined text takes
// first + 1 + 5 x 2 characters and its terminating zero.
TEST(Text, JoinTokensFitsOrLeavesTheBufferAlone) {
  struct Case {
    size_t first, capacity;
    bool fits;
  };
  const Case cases[] = {{18, 128, true}, {116, 128, true}, {117, 128, false}, {116, 127, false}, {0, 12, true}};
  for (const Case& c : cases) {
    std::string fields[6] = {std::string(c.first, '8'), "w", "-", "-", "0", "1"};
    char* tokens[6];
    for (int i = 0; i < 6; ++i) tokens[i] = fields[i].data();
    char out[128] = "untouched";
    EXPECT_EQ(joinTokens(tokens, 6, out, c.capacity), c.fits) << c.first << " " << c.capacity;
    EXPECT_EQ(std::string(out), c.fits ? fields[0] + " w - - 0 1 " : "untouched") << c.first << " " << c.capacity;
  }
}

TEST(Text, CaseTrimTokensAndNumbers) {
  EXPECT_TRUE(equalsNoCase("SetOption", "setoption"));
  EXPECT_FALSE(equalsNoCase("setoptio", "setoption"));
  EXPECT_FALSE(equalsNoCase("[", "{"));  // letters only fold, not the codes 32 apart
  char line[] = " \t go  depth 5 \r\n";
  char* trimmed = trimLine(line);
  EXPECT_STREQ(trimmed, "go  depth 5");
  char* tokens[4];
  ASSERT_EQ(splitTokens(trimmed, tokens, 4), 3);
  EXPECT_STREQ(tokens[1], "depth");
  // The line from a token on, as it was before the split.
  char written[] = "setoption  name X value /my  files/a   b";
  char* words[8];
  ASSERT_EQ(splitTokens(written, words, 8), 7);
  EXPECT_STREQ(rejoinTokens(words, 7, 3), "value /my  files/a   b");
  EXPECT_STREQ(words[2], "X");
  char one[] = "value";
  ASSERT_EQ(splitTokens(one, words, 8), 1);
  EXPECT_STREQ(rejoinTokens(words, 1, 0), "value");
  EXPECT_EQ(readNumber("-12x"), -12);
  EXPECT_EQ(readNumber("x"), 0);
  EXPECT_EQ(readNumber("99999999999"), INT32_MAX);
  EXPECT_EQ(readNumber("-99999999999"), INT32_MIN);
}

}  // namespace
