/*
 * Builds a suggested password by drawing each character uniformly from the suggestion alphabet,
 * using the system's secure random generator.
 */
#include "ui/unit_passwordGen.h"

#include <QRandomGenerator>

QString suggestPassword(int length) {
  QString result;
  if (length < 1) return result;
  result.reserve(length);
  QRandomGenerator* source = QRandomGenerator::system();
  const auto size = static_cast<std::uint32_t>(kSuggestionAlphabet.size());
  for (int i = 0; i < length; ++i)
    result.append(kSuggestionAlphabet[drawBelow(size, [source] { return source->generate(); })]);
  return result;
}
