// The entry of the benchmarks that run engine code needing Qt's event machinery (signals, timers,
// threads with event loops): a QCoreApplication around Google Benchmark.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
