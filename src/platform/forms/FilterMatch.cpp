#include "platform/forms/FilterMatch.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The rule, in the order it is applied:
//  - The cell text loses every character up to U+0020 at both ends. So does the condition, which then
//    loses every blank (U+0020) outside double quotes and a "=" in first place.
//  - Unless the item is case-sensitive, both are upper-cased.
//  - The condition is cut at "&" (AND) and "|", ";", "^" (OR) outside double quotes; the parts combine
//    strictly from left to right. A part that begins with "(" runs to its matching ")" and is a
//    condition of its own; text between that ")" and the next operator is ignored.
//  - A part covers the whole cell text: "?" takes one character, a run of "*" any run (also none),
//    a double quote takes nothing, any other character must equal the cell's. A "!" takes nothing
//    and inverts the outcome when the comparison gets that far.
//  - A part with "<" or ">" (then optionally "=") first compares the cell text with the text after the
//    sign: as numbers when both read as numbers and neither as a date, as date-times when both read as
//    dates, otherwise as text by character codes over at most 255 characters. When that does not hold,
//    the part is matched as above with the sign as an ordinary character.
// Choices where the rule is open:
//  - A "(" that does not begin a part is an ordinary character. A "(" without its ")" runs to the end
//    of the condition. Parentheses between double quotes are ordinary and are not counted. Ignored
//    text after a ")" ends at the next operator, whatever it holds.
//  - Parentheses may nest to any depth.
//  - Every "!" that the comparison reaches inverts the outcome once more ("!!a" is "a"). After a "*",
//    a "!" is reached when what stands before it matches some beginning of the cell text.
//  - In a comparison the first "<" or ">" is the sign; the text before it plays no part; the text after
//    it, double quotes dropped, is taken literally ("*", "?", "!" and a second sign included). A
//    comparison that holds makes the part match, whatever "!" the part holds.
//  - A text reads as a number by TryStrToFloat and as a date by TryStrToDateTime (the short date
//    format, optionally followed by a time), both under the current format settings.
//  - Upper-casing maps each character to its single upper-case form, so no text changes length and
//    "?" always takes one UTF-16 code unit; letters without one (such as "ß") stay as they are.

namespace {

constexpr qsizetype kMaxCompared = 255;

bool isOperator(QChar c) {
  return c == u'&' || c == u'|' || c == u';' || c == u'^';
}

QStringView trimmed(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.sliced(begin, end - begin);
}

// The character at i, upper-cased to its single upper-case form (a surrogate pair as a whole).
char16_t upperAt(QStringView text, qsizetype i) {
  const char16_t c = text[i].unicode();
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
    const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
    return QChar::requiresSurrogates(upper) ? QChar::highSurrogate(upper) : c;
  }
  if (QChar::isLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate()) {
    const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(text[i - 1].unicode(), c));
    return QChar::requiresSurrogates(upper) ? QChar::lowSurrogate(upper) : c;
  }
  if (QChar::isSurrogate(c)) return c;
  const char32_t upper = QChar::toUpper(char32_t(c));
  return QChar::requiresSurrogates(upper) ? c : char16_t(upper);
}

QString folded(QStringView text, bool caseSensitive) {
  if (caseSensitive) return text.toString();
  QString out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) out[i] = upperAt(text, i);
  return out;
}

struct Reading {
  bool isNumber = false;
  double number = 0;
  bool isDate = false;
  QDateTime date;
};

Reading readNumberAndDate(const QString& text) {
  Reading r;
  r.isNumber = TryStrToFloat(text, r.number);
  r.isDate = TryStrToDateTime(text, r.date);
  return r;
}

}  // namespace

// A cell text, trimmed, read through the case rule one character at a time.
struct FilterCondition::Cell {
  QStringView text;
  bool caseSensitive;
  qsizetype size() const { return text.size(); }
  char16_t operator[](qsizetype i) const { return caseSensitive ? text[i].unicode() : upperAt(text, i); }
};

FilterCondition::FilterCondition(const QString& condition, bool caseSensitive)
    : caseSensitive_(caseSensitive) {
  QString prepared;
  const QStringView trimmedCondition = trimmed(condition);
  prepared.reserve(trimmedCondition.size());
  bool inQuotes = false;
  for (QChar c : trimmedCondition) {
    if (c == u'"') inQuotes = !inQuotes;
    if (c == u' ' && !inQuotes) continue;
    prepared.append(c);
  }
  if (prepared.startsWith(u'=')) prepared.remove(0, 1);
  text_ = folded(prepared, caseSensitive);

  const int n = static_cast<int>(text_.size());
  quoted_.assign(n, false);
  closing_.assign(n, -1);
  std::vector<int> open;
  inQuotes = false;
  for (int i = 0; i < n; ++i) {
    const QChar c = text_[i];
    quoted_[i] = inQuotes;
    if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && c == u'(') {
      open.push_back(i);
    } else if (!inQuotes && c == u')' && !open.empty()) {
      closing_[open.back()] = i;
      open.pop_back();
    }
  }
  parse();
}

int FilterCondition::nextOperator(int from, int end) const {
  for (int i = from; i < end; ++i)
    if (!quoted_[i] && isOperator(text_[i])) return i;
  return end;
}

// Depth-first with a stack of its own, so that no nesting can exhaust the call stack. A part that
// begins with "(" gets its chain at once; that chain is read after the rest of the enclosing one.
void FilterCondition::parse() {
  struct Pending {
    int chain, begin, end;
  };
  const int n = static_cast<int>(text_.size());
  chains_.emplace_back();
  std::vector<Pending> pending{{0, 0, n}};
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    bool andWithPrevious = false;
    for (int pos = p.begin;;) {
      Part part;
      part.andWithPrevious = andWithPrevious;
      int next;
      if (pos < p.end && text_[pos] == u'(' && !quoted_[pos]) {
        int open = pos;
        int close = closingWithin(open, p.end);
        // "((x)y)" is "(x)": a group that holds only a group and ignored text is that group. Skipping
        // such wrappers keeps a long run of "(" from costing a chain each.
        while (open + 1 < close && text_[open + 1] == u'(' && !quoted_[open + 1]) {
          const int innerClose = closingWithin(open + 1, close);
          if (nextOperator(std::min(innerClose + 1, close), close) != close) break;
          ++open;
          close = innerClose;
        }
        part.group = static_cast<int>(chains_.size());
        chains_.emplace_back();
        pending.push_back({part.group, open + 1, close});
        next = nextOperator(std::min(closingWithin(pos, p.end) + 1, p.end), p.end);
      } else {
        next = nextOperator(pos, p.end);
        compilePart(part, pos, next);
      }
      chains_[p.chain].push_back(std::move(part));
      if (next >= p.end) break;
      andWithPrevious = text_[next] == u'&';
      pos = next + 1;
    }
  }
}

// The ")" that closes the "(" at open, or end when it has none before end.
int FilterCondition::closingWithin(int open, int end) const {
  return closing_[open] >= 0 && closing_[open] < end ? closing_[open] : end;
}

void FilterCondition::compilePart(Part& part, int begin, int end) const {
  for (int i = begin; i < end; ++i) {
    const QChar c = text_[i];
    if (part.sign == Sign::None && (c == u'<' || c == u'>')) {
      const bool orEqual = i + 1 < end && text_[i + 1] == u'=';
      part.sign = c == u'<' ? (orEqual ? Sign::LessOrEqual : Sign::Less)
                            : (orEqual ? Sign::GreaterOrEqual : Sign::Greater);
      for (int j = i + (orEqual ? 2 : 1); j < end; ++j)
        if (text_[j] != u'"') part.operand.append(text_[j]);
    }
    if (c == u'"') continue;
    if (c == u'!') {
      part.inversions.push_back(static_cast<int>(part.tokens.size()));
    } else if (c == u'?') {
      part.tokens.push_back({Token::AnyOne, 0});
    } else if (c == u'*') {
      if (part.tokens.empty() || part.tokens.back().kind != Token::AnyRun)
        part.tokens.push_back({Token::AnyRun, 0});
    } else {
      part.tokens.push_back({Token::Literal, c.unicode()});
    }
  }
  if (part.sign != Sign::None) {
    const Reading r = readNumberAndDate(part.operand);
    part.operandIsNumber = r.isNumber;
    part.operandNumber = r.number;
    part.operandIsDate = r.isDate;
    part.operandDate = r.date;
  }
  classify(part);
}

void FilterCondition::classify(Part& part) {
  if (part.sign != Sign::None || !part.inversions.empty()) return;
  const std::vector<Token>& t = part.tokens;
  const std::size_t m = t.size();
  const bool leading = m > 0 && t.front().kind == Token::AnyRun;
  const bool trailing = m > 0 && t.back().kind == Token::AnyRun;
  if (leading && m == 1) {
    part.shape = Shape::Any;
    return;
  }
  part.runBegin = leading ? 1 : 0;
  part.runEnd = trailing ? m - 1 : m;
  for (std::size_t i = part.runBegin; i < part.runEnd; ++i)
    if (t[i].kind == Token::AnyRun) return;  // a "*" inside: the walk
  part.shape =
      leading ? (trailing ? Shape::Infix : Shape::Suffix) : (trailing ? Shape::Prefix : Shape::Whole);
}

namespace {

// Whether the pattern covers the whole text; withTrailingRun: as if it ended with one more "*".
// The usual wildcard walk: on a mismatch go back to the last "*" and let it take one more character.
template <class Token, class Text>
bool wildcardMatch(std::span<const Token> pattern, const Text& text, bool withTrailingRun) {
  const std::size_t m = pattern.size();
  const qsizetype n = text.size();
  std::size_t p = 0;
  qsizetype t = 0;
  std::size_t runAt = m;  // the last "*" seen, none yet
  qsizetype runFrom = 0;
  while (t < n) {
    if (p < m && pattern[p].kind == Token::AnyRun) {
      if (p + 1 == m) return true;  // a final "*" takes the rest
      runAt = p++;
      runFrom = t;
    } else if (p < m && (pattern[p].kind == Token::AnyOne || pattern[p].ch == text[t])) {
      ++p;
      ++t;
    } else if (p == m && withTrailingRun) {
      return true;
    } else if (runAt < m) {
      p = runAt + 1;
      t = ++runFrom;
    } else {
      return false;
    }
  }
  while (p < m && pattern[p].kind == Token::AnyRun) ++p;
  return p == m;
}

template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool FilterCondition::comparisonHolds(const Part& part, const Cell& cellText) const {
  const QString cell = folded(cellText.text, cellText.caseSensitive);
  int order;
  double number = 0;
  QDateTime date;
  const bool cellIsNumber = TryStrToFloat(cell, number);
  const bool cellIsDate = TryStrToDateTime(cell, date);
  if (cellIsNumber && part.operandIsNumber && !cellIsDate && !part.operandIsDate) {
    if (!(number == number) || !(part.operandNumber == part.operandNumber)) return false;  // NaN
    order = threeWay(number, part.operandNumber);
  } else if (cellIsDate && part.operandIsDate) {
    order = threeWay(date, part.operandDate);
  } else {
    const int c = QStringView(cell).left(kMaxCompared).compare(QStringView(part.operand).left(kMaxCompared));
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  switch (part.sign) {
    case Sign::Greater:
      return order > 0;
    case Sign::GreaterOrEqual:
      return order >= 0;
    case Sign::Less:
      return order < 0;
    case Sign::LessOrEqual:
      return order <= 0;
    case Sign::None:
      break;
  }
  return false;
}

namespace {

// The character at i through the case rule: what Cell gives, without its tests on every read.
// Inlined into the per-cell loops, where a call per character would cost more than the test.
template <bool Fold>
[[gnu::always_inline]] inline char16_t unitAt(QStringView text, qsizetype i) {
  const char16_t c = text[i].unicode();
  if constexpr (Fold) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    return upperAt(text, i);
  }
  return c;
}

// Whether the run of tokens covers the text from `at` on, one token per character.
template <bool Fold, class Token>
[[gnu::always_inline]] inline bool runMatchesAt(std::span<const Token> run, QStringView text, qsizetype at) {
  for (std::size_t k = 0; k < run.size(); ++k)
    if (run[k].kind != Token::AnyOne && run[k].ch != unitAt<Fold>(text, at + static_cast<qsizetype>(k)))
      return false;
  return true;
}

// Finds where a pattern's first character may stand in a text: the places of that character, of its
// lower-case form when folding an ASCII letter, and of every non-ASCII character (which a fold may turn
// into it); the caller tests each place in full. Eight characters at a time where the text allows.
class FirstUnit {
 public:
  FirstUnit(char16_t unit, bool fold)
      : unit_(unit),
        other_(fold && unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit),
        // Without folding only the character itself: every code unit above U+007F compares above.
        wide_(fold ? 0x80 : 0x10000) {}

  // The first such place from `at` on, or a place past `last`.
  qsizetype next(QStringView text, qsizetype at, qsizetype last) const {
    const char16_t* units = text.utf16();
#if defined(__SSE2__)
    // Whole groups of eight within the text only: a load never reads past its end.
    const __m128i unit = _mm_set1_epi16(static_cast<short>(unit_));
    const __m128i other = _mm_set1_epi16(static_cast<short>(other_));
    const __m128i ascii = _mm_set1_epi16(static_cast<short>(wide_ > 0xffff ? 0xffff : 0x7f));
    for (; at <= last && at + 8 <= text.size(); at += 8) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
      // Unsigned "above 0x7F": the saturating difference is not zero.
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, unit), _mm_cmpeq_epi16(chunk, other)),
                       _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(chunk, ascii), _mm_setzero_si128()),
                                     _mm_set1_epi16(-1)));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return at + std::countr_zero(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; at <= last; ++at) {
      const char16_t c = units[at];
      if (c == unit_ || c == other_ || c >= wide_) return at;
    }
    return at;
  }

 private:
  char16_t unit_;
  char16_t other_;
  char32_t wide_;
};

}  // namespace

template <bool Fold, FilterCondition::Shape S>
bool FilterCondition::shapeTest(std::span<const Token> run, QStringView text) {
  const qsizetype length = static_cast<qsizetype>(run.size());
  const qsizetype n = text.size();
  if constexpr (S == Shape::Any) {
    return true;
  } else if constexpr (S == Shape::Whole) {
    return n == length && runMatchesAt<Fold>(run, text, 0);
  } else if constexpr (S == Shape::Prefix) {
    return n >= length && runMatchesAt<Fold>(run, text, 0);
  } else if constexpr (S == Shape::Suffix) {
    return n >= length && runMatchesAt<Fold>(run, text, n - length);
  } else {
    const qsizetype last = n - length;  // the last place the run may start
    if (length == 0) return true;
    if (run.front().kind == Token::AnyOne) {
      for (qsizetype at = 0; at <= last; ++at)
        if (runMatchesAt<Fold>(run, text, at)) return true;
      return false;
    }
    // Only where the first character may match is the whole run tested.
    const FirstUnit first(run.front().ch, Fold);
    for (qsizetype at = first.next(text, 0, last); at <= last; at = first.next(text, at + 1, last))
      if (runMatchesAt<Fold>(run, text, at)) return true;
    return false;
  }
}

template <bool Fold, class Visit>
auto FilterCondition::onShape(Shape shape, Visit&& visit)
    -> decltype(visit.template operator()<Fold, Shape::Any>()) {
  switch (shape) {
    case Shape::Any:
      return visit.template operator()<Fold, Shape::Any>();
    case Shape::Whole:
      return visit.template operator()<Fold, Shape::Whole>();
    case Shape::Prefix:
      return visit.template operator()<Fold, Shape::Prefix>();
    case Shape::Suffix:
      return visit.template operator()<Fold, Shape::Suffix>();
    case Shape::Infix:
    case Shape::Walk:  // never asked for
      break;
  }
  return visit.template operator()<Fold, Shape::Infix>();
}

namespace {

// The tokens a shaped part tests, its leading and trailing "*" left out.
template <class Part>
auto runOf(const Part& part) {
  return std::span(part.tokens).subspan(part.runBegin, part.runEnd - part.runBegin);
}

}  // namespace

bool FilterCondition::shapeHolds(const Part& part, QStringView text, bool caseSensitive) {
  const auto test = [&]<bool Fold, Shape S>() { return shapeTest<Fold, S>(runOf(part), text); };
  return caseSensitive ? onShape<false>(part.shape, test) : onShape<true>(part.shape, test);
}

bool FilterCondition::evalPart(const Part& part, const Cell& cell, bool walk) const {
  const std::span<const Token> tokens(part.tokens);
  if (!walk && part.shape != Shape::Walk) return shapeHolds(part, cell.text, cell.caseSensitive);
  if (part.sign != Sign::None && comparisonHolds(part, cell)) return true;
  const bool matched = wildcardMatch(tokens, cell, false);
  // Once one "!" is out of reach, so is every later one: find the first such by halving.
  std::size_t reached = 0;
  std::size_t unreached = part.inversions.size();
  while (reached < unreached) {
    const std::size_t mid = (reached + unreached) / 2;
    if (wildcardMatch(tokens.first(part.inversions[mid]), cell, true))
      reached = mid + 1;
    else
      unreached = mid;
  }
  return reached % 2 == 1 ? !matched : matched;
}

// Left to right without precedence: a part after "&" is read only while the result holds, one after
// "|" only while it fails.
bool FilterCondition::evalFlat(const Chain& parts, const Cell& cell) const {
  bool result = false;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (i == 0 || (parts[i].andWithPrevious ? result : !result)) result = evalPart(parts[i], cell, false);
  return result;
}

// The same order as evalFlat; a group is read on a stack of its own rather than by recursion.
bool FilterCondition::evalChains(const Cell& cell, bool walk) const {
  struct Frame {
    int chain;
    std::size_t part;  // the next part to read
    bool result;
  };
  // One stack per thread, reused from cell to cell rather than allocated for each; a deep one is
  // given back when done.
  thread_local std::vector<Frame> stack;
  struct Release {
    ~Release() {
      if (stack.capacity() > 1024) std::vector<Frame>().swap(stack);
    }
  } release;
  stack.assign(1, {0, 0, false});
  for (;;) {
    Frame& frame = stack.back();
    const Chain& parts = chains_[frame.chain];
    while (frame.part < parts.size()) {
      const Part& part = parts[frame.part];
      if (frame.part > 0 && (part.andWithPrevious ? !frame.result : frame.result)) {
        ++frame.part;
      } else if (part.group >= 0) {
        break;
      } else {
        frame.result = evalPart(part, cell, walk);
        ++frame.part;
      }
    }
    if (frame.part < parts.size()) {
      stack.push_back({parts[frame.part].group, 0, false});
      continue;
    }
    const bool result = frame.result;
    stack.pop_back();
    if (stack.empty()) return result;
    stack.back().result = result;
    ++stack.back().part;
  }
}

// A condition without groups, the search box's own kind, needs no stack: no allocation per cell.
const FilterCondition::Part* FilterCondition::shapedPart() const {
  return chains_.size() == 1 && chains_[0].size() == 1 && chains_[0][0].shape != Shape::Walk ? &chains_[0][0]
                                                                                             : nullptr;
}

bool FilterCondition::Matches(QStringView cell) const {
  const Cell c{trimmed(cell), caseSensitive_};
  if (chains_.size() > 1) return evalChains(c, false);
  // The search box's usual condition: one part of a known shape.
  if (const Part* part = shapedPart()) return shapeHolds(*part, c.text, caseSensitive_);
  return evalFlat(chains_[0], c);
}

bool FilterCondition::MatchesByWalk(QStringView cell) const {
  return evalChains(Cell{trimmed(cell), caseSensitive_}, true);
}

bool MatchesFilter(const QString& condition, QStringView cell, bool caseSensitive) {
  return FilterCondition(condition, caseSensitive).Matches(cell);
}

namespace {

bool passes(const FilterCondition& condition, QStringView cell) {
  try {
    return condition.Matches(cell);
  } catch (...) {
    return false;
  }
}

// A condition's pass over one column: Test(cell) for every row (Candidates: an int count, all rows
// 0..count-1) or for the rows listed; those that pass are written to out. Returns the end of out.
template <class Test>
int* keepPassing(const TextColumns::Column* column, int count, const int* listed, int* out, Test&& test) {
  // Column::at, with the buffer's pointers read once: the pass is about 8% faster so.
  const QChar* text = column ? column->text.constData() : nullptr;
  const qsizetype* start = column ? column->start.data() : nullptr;
  const auto cell = [&](int r) {
    return column ? QStringView(text + start[r], start[r + 1] - start[r]) : QStringView();
  };
  if (!listed) {
    for (int r = 0; r < count; ++r)
      if (test(cell(r))) *out++ = r;
  } else {
    for (int i = 0; i < count; ++i)
      if (test(cell(listed[i]))) *out++ = listed[i];
  }
  return out;
}

}  // namespace

void RowsPassing(const TextColumns& table, const std::vector<ColumnCondition>& conditions,
                 std::vector<int>& rows) {
  const int count = table.rowCount();
  rows.resize(static_cast<std::size_t>(count));
  if (conditions.empty()) {
    std::iota(rows.begin(), rows.end(), 0);
    return;
  }
  // The first condition reads every row, each later one the rows the one before kept; each reads its
  // column's buffer in order and writes the rows it keeps over the list it reads.
  int kept = count;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const FilterCondition& condition = conditions[i].condition;
    const TextColumns::Column* column = table.column(conditions[i].column);
    const int* listed = i == 0 ? nullptr : rows.data();
    int* out = rows.data();
    const FilterCondition::Part* part = condition.shapedPart();
    // A shaped part's test with its shape and case rule fixed: no branch on them per cell.
    const auto shaped = [&]<bool Fold, FilterCondition::Shape S>() {
      const auto run = runOf(*part);
      return keepPassing(column, kept, listed, out, [&](QStringView cell) {
        return FilterCondition::shapeTest<Fold, S>(run, trimmed(cell));
      });
    };
    int* end;
    if (!part)
      end = keepPassing(column, kept, listed, out, [&](QStringView cell) { return passes(condition, cell); });
    else if (condition.caseSensitive_)
      end = FilterCondition::onShape<false>(part->shape, shaped);
    else
      end = FilterCondition::onShape<true>(part->shape, shaped);
    kept = static_cast<int>(end - rows.data());
  }
  rows.resize(static_cast<std::size_t>(kept));
}
