#pragma once
// The service's log: one line on stderr per event, or per burst of events of one kind, so that a
// flood of refusals costs a line a second and not a line a refusal.
#include <QString>
#include <chrono>

namespace vault {

// One line on stderr, with a time stamp; safe from any thread.
void logLine(const QString& text);

// Events of one kind within this span share one log line.
inline constexpr std::chrono::seconds kLogBurst{1};

// Counts one event of a kind for the line of its burst, "<kind>: N in the last 1 s", which
// logBursts() writes. `kind` is a fixed text of the service's (never a client's value: the kinds
// are few, so their counts stay small); safe from any thread.
void countInBurst(const QString& kind);
// Writes the line of each kind whose burst has lasted kLogBurst; with `all`, of every kind counted
// so far (as the service stops). The event loop calls it on its tick.
void logBursts(bool all = false);

}  // namespace vault
