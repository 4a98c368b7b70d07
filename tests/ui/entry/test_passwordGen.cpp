// Password suggestions: the alphabet, unbiased index draws, lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "ui/unit_passwordGen.h"

TEST(PasswordGen, AlphabetIsLettersDigitsAndFourSigns) {
  QString expected;
  for (char c = 'A'; c <= 'Z'; ++c) expected += QLatin1Char(c);
  for (char c = 'a'; c <= 'z'; ++c) expected += QLatin1Char(c);
  for (char c = '0'; c <= '9'; ++c) expected += QLatin1Char(c);
  expected += QStringLiteral("@#$*");
  EXPECT_EQ(kSuggestionAlphabet.size(), 66);
  EXPECT_EQ(kSuggestionAlphabet.toString(), expected);
}

// 2^32 = 65075262 * 66 + 4: the four lowest draws would favour indexes 0 to 3.
TEST(PasswordGen, DrawBelowRejectsTheDrawsThatWouldBiasTheResult) {
  struct Case {
    std::uint32_t bound;
    std::vector<std::uint32_t> draws;
    std::uint32_t expected;
    std::size_t used;
  };
  const Case cases[] = {
      {66, {4}, 4, 1},
      {66, {0, 1, 2, 3, 70}, 4, 5},
      {66, {0xFFFFFFFFu}, 3, 1},
      {66, {66 * 1000 + 65}, 65, 1},
      {1, {0}, 0, 1},
      {0x80000001u, {0x7FFFFFFEu, 0x7FFFFFFFu}, 0x7FFFFFFFu, 2},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    const std::uint32_t got = drawBelow(c.bound, [&] { return c.draws.at(next++); });
    EXPECT_EQ(got, c.expected) << "bound " << c.bound;
    EXPECT_EQ(next, c.used) << "bound " << c.bound;
  }
}

TEST(PasswordGen, SuggestionsHaveTheAskedLengthAndOnlyAlphabetCharacters) {
  for (int length : {8, 20, 31, 32}) {
    const QString suggestion = suggestPassword(length);
    EXPECT_EQ(suggestion.size(), length);
    for (QChar c : suggestion) EXPECT_TRUE(kSuggestionAlphabet.contains(c)) << int(c.unicode());
  }
  EXPECT_TRUE(suggestPassword(0).isEmpty());
  EXPECT_TRUE(suggestPassword(-3).isEmpty());
}

TEST(PasswordGen, EveryCharacterComesUpAboutEquallyOften) {
  // 66,000 draws: each character expects 1000 (standard deviation about 31), so a bound of 200 only
  // trips on a broken mapping, such as one that never reaches the last characters.
  std::map<QChar, int> counts;
  const QString text = suggestPassword(66 * 1000);
  for (QChar c : text) ++counts[c];
  ASSERT_EQ(counts.size(), 66u);
  for (const auto& [c, n] : counts) EXPECT_NEAR(n, 1000, 200) << QString(c).toStdString();
  EXPECT_NE(suggestPassword(20), suggestPassword(20));
}
