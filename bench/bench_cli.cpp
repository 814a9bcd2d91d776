// `quarrystone install` against curl: the same files, fetched one after another from the same
// loopback server, into a fresh folder each run. Reports each program's wall time, the ratio
// (quarrystone / curl; the goal is at most 1.2) and each program's peak resident memory.
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;

std::optional<FileServer> g_server;

RunResult runCurl(const FileSet &set, const TempFolder &folder)
{
    // One curl process for the whole set, so it reuses its connection as quarrystone does;
    // the catalogue comes first for both.
    std::vector<std::string> urls = fileUrls(g_server->port(), set);
    urls.insert(urls.begin(), catalogueUrl(g_server->port(), set));
    const std::filesystem::path config = folder.path() / "curl.config";
    writeCurlConfig(config, urls, folder.path());
    return runProgram({"curl", "--silent", "--fail", "--config", config.string()});
}

RunResult runQuarrystone(const FileSet &set, const TempFolder &folder)
{
    return runProgram({QUARRYSTONE_EXE, "install", "--instance", folder.path().string(),
                       "--catalogue", catalogueUrl(g_server->port(), set)});
}

void BM_InstallVsCurl(benchmark::State &state)
{
    const FileSet &set = kFileSets[state.range(0)];
    state.SetLabel(set.name);
    double quarrystoneSeconds = 0, curlSeconds = 0;
    long quarrystonePeak = 0, curlPeak = 0;
    for (auto _ : state) {
        RunResult curl, ours;
        {
            const TempFolder curlFolder("bench_cli"), ourFolder("bench_cli");
            curl = runCurl(set, curlFolder);
            ours = runQuarrystone(set, ourFolder);
        }
        if (curl.status != 0 || ours.status != 0) {
            state.SkipWithError("a program failed (is curl installed? is the build complete?)");
            break;
        }
        state.SetIterationTime(ours.seconds);
        quarrystoneSeconds += ours.seconds;
        curlSeconds += curl.seconds;
        quarrystonePeak = std::max(quarrystonePeak, ours.peakKiB);
        curlPeak = std::max(curlPeak, curl.peakKiB);
    }
    const double bytes = double(set.count) * double(set.size);
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.counters["curl_ms"] = 1000 * curlSeconds / double(state.iterations());
    state.counters["ratio"] = curlSeconds > 0 ? quarrystoneSeconds / curlSeconds : 0;
    state.counters["peak_KiB"] = double(quarrystonePeak);
    state.counters["curl_peak_KiB"] = double(curlPeak);
}

BENCHMARK(BM_InstallVsCurl)
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_server.emplace(); // before anything starts a thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
