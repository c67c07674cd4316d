// The main of the Qt benchmarks: runs the registered benchmarks inside an
// offscreen QApplication.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace vantrel::bench {

// releaseShared frees the state the benchmarks share while the application
// (and so every widget's platform resources) still exists.
template <typename Release>
int runGuiBenchmarks(int argc, char** argv, Release releaseShared) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  releaseShared();
  return 0;
}

}  // namespace vantrel::bench
