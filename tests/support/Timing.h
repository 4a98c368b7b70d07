#pragma once
// Time in tests: how long a call took, and a bounded wait for a condition another thread or
// process makes true.
#include <QElapsedTimer>
#include <QThread>
#include <chrono>

template <class F>
std::chrono::milliseconds timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The same in seconds, unrounded: for a benchmark's manual iteration time.
template <class F>
double secondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Looks at `done` every `stepMs` until it holds; false once `ms` have passed without it.
template <class Condition>
bool pollUntil(Condition done, int ms = 5000, int stepMs = 10) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QThread::msleep(static_cast<unsigned long>(stepMs));
  }
  return true;
}
