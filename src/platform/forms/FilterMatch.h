#pragma once
// The matching rule of a grid filter item, apart from any widget: a condition is compiled once and
// then tested against many cell texts.
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class FilterCondition {
 public:
  explicit FilterCondition(const QString& condition, bool caseSensitive = false);

  // Whether the cell text satisfies the condition. Plain parts read the cell where it stands and
  // allocate nothing; comparison parts copy it to read it as a number or date.
  bool Matches(QStringView cell) const;

 private:
  struct Token {
    enum Kind : std::uint8_t { Literal, AnyOne, AnyRun };
    Kind kind;
    char16_t ch;
  };
  enum class Sign : std::uint8_t { None, Greater, GreaterOrEqual, Less, LessOrEqual };
  struct Part {
    bool andWithPrevious = false;  // "&"; otherwise "|", ";" or "^"
    int group = -1;                // a parenthesised condition: index into chains_, read by evalChains
    std::vector<Token> tokens;     // the pattern, double quotes and "!" left out
    std::vector<int> inversions;   // token index at which each "!" stood
    Sign sign = Sign::None;
    QString operand;  // the text after the sign
    bool operandIsNumber = false;
    double operandNumber = 0;
    bool operandIsDate = false;
    QDateTime operandDate;
  };
  using Chain = std::vector<Part>;
  struct Cell;

  void parse();
  int closingWithin(int open, int end) const;
  void compilePart(Part& part, int begin, int end) const;
  int nextOperator(int from, int end) const;
  bool evalChains(const Cell& cell) const;
  bool evalPart(const Part& part, const Cell& cell) const;
  bool comparisonHolds(const Part& part, const Cell& cell) const;

  bool caseSensitive_;
  QString text_;               // the prepared condition
  std::vector<bool> quoted_;   // the character stands between double quotes
  std::vector<int> closing_;   // for each "(": its matching ")", or -1
  std::vector<Chain> chains_;  // chains_[0] is the whole condition
};

// One-off form of FilterCondition(condition, caseSensitive).Matches(cell).
bool MatchesFilter(const QString& condition, QStringView cell, bool caseSensitive = false);
