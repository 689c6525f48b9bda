#pragma once
// The request floor of a benchmark against the sandbox: a run that made R requests at L ms of sandbox
// latency each cannot take less than R x L, since the requests go one after another. The counters say how
// far the measured time stands over it.
#include <benchmark/benchmark.h>

namespace velbrin::bench {

// `requests` and `seconds` are summed over the iterations; `timeName` names the measured time's counter
// (in ms per iteration).
inline void ReportOverFloor(benchmark::State& state, double requests, double seconds, int latencyMs,
                            const char* timeName) {
    const double n = static_cast<double>(state.iterations());
    const double floorSeconds = requests / n * latencyMs / 1000.0;
    state.counters["requests"] = requests / n;
    state.counters["floor_ms"] = floorSeconds * 1000.0;
    state.counters[timeName] = seconds / n * 1000.0;
    state.counters["over_floor_%"] = floorSeconds > 0 ? (seconds / n / floorSeconds - 1.0) * 100.0 : 0.0;
}

}  // namespace velbrin::bench
