// The benchmarks' main: a Qt application around the run, with offscreen widgets when built with
// KM_BENCH_WIDGETS.
#include <benchmark/benchmark.h>

#ifdef KM_BENCH_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef KM_BENCH_WIDGETS
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
