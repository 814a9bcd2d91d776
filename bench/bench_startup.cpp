// Start-up: from process start to the window's first paint, the program's window against a
// bare QMainWindow built the same way. Reports the median of five starts of each, and the
// ratio (quarrystone / minimal).
#include "bench/support/Process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;

// Milliseconds from start to first paint, or a negative number when the probe failed.
double firstPaintMs(const char *probe)
{
    const TempFolder folder("bench_startup");
    const std::string result = (folder.path() / "first-paint").string();
    const long long start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    if (runProgram({probe, std::to_string(start), result}).status != 0)
        return -1;
    long long ns = -1;
    std::ifstream(result) >> ns;
    return ns < 0 ? -1 : double(ns) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstPaintVsMinimalWindow(benchmark::State &state)
{
    std::vector<double> ours, minimal;
    for (auto _ : state) {
        const double a = firstPaintMs(PROBE_MINIMAL);
        const double b = firstPaintMs(PROBE_QUARRYSTONE);
        if (a < 0 || b < 0) {
            state.SkipWithError("a probe failed (is there a display, or QT_QPA_PLATFORM?)");
            return;
        }
        minimal.push_back(a);
        ours.push_back(b);
        state.SetIterationTime(b / 1000);
    }
    state.counters["quarrystone_ms"] = median(ours);
    state.counters["minimal_ms"] = median(minimal);
    state.counters["ratio"] = median(minimal) > 0 ? median(ours) / median(minimal) : 0;
}

BENCHMARK(BM_FirstPaintVsMinimalWindow)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
