#pragma once
// The service's log: one line on stderr per event.
#include <QString>

namespace vault {

// One line on stderr, with a time stamp; safe from any thread.
void logLine(const QString& text);

}  // namespace vault
