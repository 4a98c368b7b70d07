#pragma once
// The matching rule of a grid filter item, apart from any widget: a condition is compiled once and
// then tested against many cell texts.
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/TextColumns.h"

struct ColumnCondition;

class FilterCondition {
 public:
  explicit FilterCondition(const QString& condition, bool caseSensitive = false);

  // Whether the cell text satisfies the condition. Plain parts read the cell where it stands and
  // allocate nothing; comparison parts copy it to read it as a number or date.
  bool Matches(QStringView cell) const;
  // The same answer through the general pattern walk alone, without the shortcuts Matches takes for
  // common shapes; the tests hold the two against each other.
  bool MatchesByWalk(QStringView cell) const;

 private:
  struct Token {
    enum Kind : std::uint8_t { Literal, AnyOne, AnyRun };
    Kind kind;
    char16_t ch;
  };
  enum class Sign : std::uint8_t { None, Greater, GreaterOrEqual, Less, LessOrEqual };
  // A part without a sign or "!" whose "*" stand only at its ends has a cheaper test than the walk
  // (classify): its run, the tokens between those ends, is compared in place.
  enum class Shape : std::uint8_t { Walk, Any, Whole, Prefix, Suffix, Infix };
  struct Part {
    bool andWithPrevious = false;  // "&"; otherwise "|", ";" or "^"
    int group = -1;                // a parenthesised condition: index into chains_, read by evalChains
    std::vector<Token> tokens;     // the pattern, double quotes and "!" left out
    std::vector<int> inversions;   // token index at which each "!" stood
    Sign sign = Sign::None;
    Shape shape = Shape::Walk;
    std::size_t runBegin = 0, runEnd = 0;  // the run of tokens the shape tests
    QString operand;                       // the text after the sign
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
  static void classify(Part& part);
  bool evalChains(const Cell& cell, bool walk) const;
  bool evalFlat(const Chain& parts, const Cell& cell) const;
  bool evalPart(const Part& part, const Cell& cell, bool walk) const;
  // The test of a part of shape S on a trimmed text, its case rule fixed.
  template <bool Fold, Shape S>
  static bool shapeTest(std::span<const Token> run, QStringView text);
  static bool shapeHolds(const Part& part, QStringView text, bool caseSensitive);
  // visit.operator()<Fold, S>() for the shape S of a part that has one.
  template <bool Fold, class Visit>
  static auto onShape(Shape shape, Visit&& visit) -> decltype(visit.template operator()<Fold, Shape::Any>());
  // The one part of a known shape the whole condition is, or null.
  const Part* shapedPart() const;

  // RowsPassing runs a shaped part's test in its loop over a column.
  friend void RowsPassing(const TextColumns&, const std::vector<ColumnCondition>&, std::vector<int>&);
  bool comparisonHolds(const Part& part, const Cell& cell) const;

  bool caseSensitive_;
  QString text_;               // the prepared condition
  std::vector<bool> quoted_;   // the character stands between double quotes
  std::vector<int> closing_;   // for each "(": its matching ")", or -1
  std::vector<Chain> chains_;  // chains_[0] is the whole condition; one chain alone: no groups
};

// One-off form of FilterCondition(condition, caseSensitive).Matches(cell).
bool MatchesFilter(const QString& condition, QStringView cell, bool caseSensitive = false);

// A condition on one column of a table.
struct ColumnCondition {
  int column;
  FilterCondition condition;
};

// The rows whose cells satisfy every condition, ascending, into rows (its room is reused): the
// conditions are tested in order and the first failure decides; one that cannot be evaluated fails.
// A column outside the table reads empty.
void RowsPassing(const TextColumns& table, const std::vector<ColumnCondition>& conditions,
                 std::vector<int>& rows);
