// The matching rule of a filter item, on the conditions the main window builds (search text + "*",
// "Yes", "101") and on the corner cases that have broken such rules before.
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "platform/forms/FilterMatch.h"
#include "platform/rtl/DateUtils.h"

namespace {

struct MatchCase {
  const char16_t* condition;
  const char16_t* cell;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << QString::fromUtf16(c.condition).toStdString() << "\" on \""
      << QString::fromUtf16(c.cell).toStdString() << '"';
}

class FilterMatchTest : public ::testing::TestWithParam<MatchCase> {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    SetFormatSettings(TFormatSettings::FromLocaleName(QStringLiteral("en_US")));
  }
  void TearDown() override { SetFormatSettings(saved_); }

 private:
  TFormatSettings saved_;
};

TEST_P(FilterMatchTest, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchesFilter(QString::fromUtf16(c.condition), QString::fromUtf16(c.cell)), c.matches);
}

const MatchCase kSearchCases[] = {
    // A plain search keeps the titles that begin with it, case ignored.
    {u"ba*", u"Bank", true},
    {u"ba*", u"bank account", true},
    {u"ba*", u"BA", true},
    {u"ba*", u"Abba", false},
    {u"*ba*", u"Abba", true},
    {u"*", u"", true},
    {u"*", u"anything", true},
    {u"b**k*", u"Book", true},
    // "?" takes exactly one character.
    {u"b?nk*", u"Bank", true},
    {u"b?nk*", u"bonkers", true},
    {u"b?nk*", u"Bnk", false},
    // Blanks outside double quotes are dropped; inside they stay and the quotes take nothing.
    {u"my bank*", u"MyBank", true},
    {u"my bank*", u"My Bank", false},
    {u"\"my bank\"*", u"My Bank", true},
    {u"\"my bank\"*", u"My Bank account", true},
    {u"\"my bank\"*", u"MyBank", false},
    // "&" combines unless quoted.
    {u"q&a*", u"Q&A", false},
    {u"q&a*", u"Q", false},
    {u"\"q&a\"*", u"Q&A", true},
    // Surrounding blanks and control characters of either side change nothing.
    {u"   ba*", u"Bank", true},
    {u"ba   *", u"Bank", true},
    {u"ba*", u"  \tBank \n", true},
    {u"  ba *  ", u"Bank", true},
    // Letters beyond ASCII are upper-cased too.
    {u"\u00e9c*", u"\u00c9cole", true},
    {u"\u00e9c*", u"Ecole", false},
};
INSTANTIATE_TEST_SUITE_P(Search, FilterMatchTest, ::testing::ValuesIn(kSearchCases));

const MatchCase kExactCases[] = {
    // The group items: an exact comparison that ignores case and surrounding blanks.
    {u"Yes", u"Yes", true},   {u"Yes", u"yes", true},   {u"Yes", u"YES", true},  {u"Yes", u" Yes ", true},
    {u"Yes", u"No", false},   {u"Yes", u"Yess", false}, {u"Yes", u"", false},    {u"101", u"101", true},
    {u"101", u"1010", false}, {u"101", u"102", false},  {u"=yes", u"YES", true}, {u" = yes", u"YES", true},
    {u"", u"", true},         {u"", u"x", false},
};
INSTANTIATE_TEST_SUITE_P(Exact, FilterMatchTest, ::testing::ValuesIn(kExactCases));

const MatchCase kOperatorCases[] = {
    // Strictly left to right, no precedence: a|b&c is (a|b)&c.
    {u"a|b&c", u"A", false},
    {u"a|b&c", u"C", false},
    {u"a*|b*&*c", u"ABC", true},
    {u"a;b", u"B", true},
    {u"a^b", u"B", true},
    {u"a^b", u"C", false},
    // "!" inverts from the point it is reached.
    {u"!ba*", u"Bank", false},
    {u"!ba*", u"Abba", true},
    {u"!ba*", u"", true},
    {u"ab!c*", u"abd", true},
    {u"ab!c*", u"abc", false},
    {u"ab!c*", u"abcd", false},
    {u"ab!c*", u"xyz", false},
    {u"!!ba*", u"Bank", true},
    {u"*a!b*", u"xac", true},
    {u"*a!b*", u"xab", false},
    {u"*a!b*", u"xyz", false},
    // Parentheses: conditions of their own, nested, with text after ")" ignored.
    {u"(ba)*", u"BA", true},
    {u"(ba)*", u"Bank", false},
    {u"(x*&(*y|*z))", u"xay", true},
    {u"(x*&(*y|*z))", u"xaz", true},
    {u"(x*&(*y|*z))", u"xa", false},
    {u"(x*&(*y|*z))", u"ay", false},
    {u"(a)junk|b", u"B", true},
    {u"(a|b)&c*", u"A", false},
    // A "(" without its ")" runs to the end; one inside a part or between quotes is ordinary.
    {u"(ba*", u"Bank", true},
    {u"(*", u"Bank", true},
    {u"((((*", u"", true},
    {u"ab(c*", u"AB(CD", true},
    {u"\"(a\"*", u"(abc", true},
    {u"\"a)\"*", u"A)", true},
};
INSTANTIATE_TEST_SUITE_P(Operators, FilterMatchTest, ::testing::ValuesIn(kOperatorCases));

const MatchCase kComparisonCases[] = {
    // Numbers compare as numbers (9 < 10, which as text would not hold), thousands separators ignored.
    {u">9", u"10", true},
    {u">100", u"200", true},
    {u">100", u"100", false},
    {u">=100", u"100", true},
    {u"<100", u"99.5", true},
    {u"<100", u"1,000", false},
    {u"<=1,000", u"1000", true},
    // Dates compare as dates (as text "12/31/2023" would come after "1/2/2024").
    {u">1/2/2024", u"1/3/2024", true},
    {u">1/2/2024", u"12/31/2023", false},
    {u"<1/2/2024", u"12/31/2023", true},
    // Otherwise as text by character codes.
    {u">m", u"N", true},
    {u">m", u"A", false},
    {u"<m*", u"Apple", true},
    {u"<m*", u"Zebra", false},
    {u">10", u"ABC", true},
    // A comparison that does not hold falls back to the plain match, the sign an ordinary character.
    {u"a>b*", u"A>BC", true},
    {u">b*", u">bx", true},
};
INSTANTIATE_TEST_SUITE_P(Comparison, FilterMatchTest, ::testing::ValuesIn(kComparisonCases));

TEST(FilterMatch, TextComparisonStopsAt255Characters) {
  const QString common(255, u'A');
  EXPECT_FALSE(MatchesFilter(u'>' + common + u'A', common + u'B'));
  EXPECT_TRUE(MatchesFilter(QStringLiteral(">=") + common + u'B', common + u'A'));
}

TEST(FilterMatch, CaseSensitiveItemsKeepCase) {
  EXPECT_TRUE(MatchesFilter(QStringLiteral("Ba*"), u"Bank", true));
  EXPECT_FALSE(MatchesFilter(QStringLiteral("Ba*"), u"bank", true));
}

TEST(FilterMatch, HostileConditionsNeitherStallNorCrash) {
  // Long runs of anything stay quick.
  EXPECT_FALSE(MatchesFilter(QString(100000, u')'), u"a"));
  EXPECT_TRUE(MatchesFilter(QString(5000, u'*') + u'b', QString(5000, u'a') + u'b'));
  EXPECT_FALSE(MatchesFilter(QString(5000, u'*') + u'b', QString(5000, u'a')));
  EXPECT_FALSE(MatchesFilter(QString(10000, u'&'), u"a"));
  EXPECT_FALSE(MatchesFilter(QString(10000, u'"'), u"a"));
  EXPECT_TRUE(MatchesFilter(QString(100000, u'!') + QStringLiteral("a*"), u"abc"));
  EXPECT_FALSE(MatchesFilter(QStringLiteral("a") + QString(99999, u'!') + QStringLiteral("b*"), u"abc"));
}

QString repeated(const QString& piece, int times) {
  return piece.repeated(times);
}

TEST(FilterMatch, ParenthesesNestToAnyDepth) {
  struct Cell {
    const char16_t* text;
    bool matches;
  };
  struct Shape {
    const char* name;
    QString (*condition)(int depth);
    std::vector<Cell> cells;
  };
  const Shape shapes[] = {
      // Nothing but a group in a group: the search "b|((...a...))" plus the "*" the search box adds.
      {"b or wrapped a",
       [](int d) { return "b|" + repeated("(", d) + "a" + repeated(")", d) + "*"; },
       {{u"a", true}, {u"b", true}, {u"ab", false}}},
      // Ignored text after each ")" and an operator after the outermost one.
      {"wrapped a, junk, or c",
       [](int d) { return repeated("(", d) + "a" + repeated(")x", d) + "|c"; },
       {{u"c", true}, {u"a", true}, {u"x", false}}},
      // A chain at every level: z at the top, or z one level down, ... or a at the bottom.
      {"z or (z or (... a))",
       [](int d) { return repeated("(z|", d) + "a" + repeated(")", d); },
       {{u"a", true}, {u"z", true}, {u"q", false}}},
      // AND at every level: every level must hold.
      {"a* and (*b and (... *c*))",
       [](int d) { return repeated("(a*&", d) + "*c*" + repeated(")", d); },
       {{u"acb", true}, {u"ab", false}}},
      // Without their ")" the groups run to the end.
      {"unclosed", [](int d) { return repeated("(", d) + "a*"; }, {{u"abc", true}}},
      {"unclosed", [](int d) { return repeated("(", d) + "a&b"; }, {{u"a", false}}},
      {"outermost unclosed",
       [](int d) { return repeated("(", d) + "a" + repeated(")", d - 1) + "|b"; },
       {{u"b", true}}},
  };
  for (const int depth : {1, 2, 64, 65, 1000, 100000}) {
    for (const Shape& s : shapes) {
      const QString condition = s.condition(depth);
      for (const Cell& c : s.cells) {
        EXPECT_EQ(MatchesFilter(condition, c.text), c.matches)
            << s.name << ", depth " << depth << ", cell " << QString::fromUtf16(c.text).toStdString();
      }
    }
  }
}

TEST(FilterMatch, ShortcutsAnswerAsTheWalk) {
  // Each shape with a shortcut (whole, prefix, suffix, infix, "*" alone), beside shapes that take the
  // walk, on cells that are shorter, equal, longer, padded, of other case and outside Latin. The long
  // cells hold the infix's first letter late, lower-cased, and as a letter outside ASCII whose
  // upper-case form is an ASCII letter ("ſ" is "S", "ı" is "I").
  const char16_t* conditions[] = {u"bank", u"ban*",         u"*ank",   u"*ban",   u"*an*",     u"*",
                                  u"b?n*", u"*?n?*",        u"",       u"ba*k*",  u"\"a b\"*", u"ß*",
                                  u"*é*",  u"*\U0001041e*", u"(ban*)", u"x|ban*", u"ban*&*k",  u"*a!n*",
                                  u">b",   u"*\"\"*",       u"*sh*",   u"*it*",   u"*ÉT*"};
  const char16_t* cells[] = {u"",
                             u"b",
                             u"ban",
                             u"Bank",
                             u"  bank  ",
                             u"bank account",
                             u"abba",
                             u"BANAN",
                             u"a b",
                             u"ßa",
                             u"CAFÉ",
                             u"\U00010446x",
                             u"\U0001041e",
                             u"ban\t",
                             u"my other travel bank",
                             u"long ſhop, ıtem",
                             u"a much longer ſhop name",
                             u"a much longer name: SH",
                             u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxıt",
                             u"petits bouts d'été"};
  for (const char16_t* condition : conditions) {
    for (const bool caseSensitive : {false, true}) {
      const FilterCondition compiled(QString::fromUtf16(condition), caseSensitive);
      for (const char16_t* cell : cells)
        EXPECT_EQ(compiled.Matches(cell), compiled.MatchesByWalk(cell))
            << QString::fromUtf16(condition).toStdString() << " on " << QString::fromUtf16(cell).toStdString()
            << (caseSensitive ? ", case kept" : "");
    }
  }
}

TEST(FilterMatch, OneConditionServesManyCells) {
  // The compiled condition reuses its buffer: a long cell must not leave traces for a short one.
  const FilterCondition condition(QStringLiteral("ba*"));
  EXPECT_TRUE(condition.Matches(u"bank of a very long name indeed"));
  EXPECT_FALSE(condition.Matches(u"b"));
  EXPECT_TRUE(condition.Matches(u"ba"));
}

}  // namespace
