// Parallel downloads, distance and resuming: `quarrystone install --jobs N` against curl's own
// --parallel on the same files from the same loopback server, whose per-response delay stands
// in for a distant host. Reports wall times and their ratios (median, smallest and largest of
// the rounds), the bytes a resumed 200 MiB file cost, and peak memory with 16 files at once.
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

const FileSet &set(const char *name)
{
    for (const FileSet &candidate : kFileSets)
        if (std::string(candidate.name) == name)
            return candidate;
    std::abort();
}

// curl fetches the catalogue first, then the files, as quarrystone does.
RunResult runCurl(const FileSet &files, const std::string &prefix, int parallel)
{
    const TempFolder folder("bench_transfer");
    std::vector<std::string> urls = fileUrls(g_server->port(), files, prefix);
    urls.insert(urls.begin(), catalogueUrl(g_server->port(), files, prefix));
    const std::filesystem::path config = folder.path() / "curl.config";
    writeCurlConfig(config, urls, folder.path());
    std::vector<std::string> args = {"curl", "--silent", "--fail", "--config", config.string()};
    if (parallel > 1)
        args.insert(args.begin() + 1, {"--parallel", "--parallel-immediate", "--parallel-max",
                                       std::to_string(parallel)});
    return runProgram(args);
}

RunResult runOurs(const FileSet &files, const std::string &prefix, int jobs)
{
    const TempFolder folder("bench_transfer");
    return runProgram({QUARRYSTONE_EXE, "install", "--instance", folder.path().string(),
                       "--catalogue", catalogueUrl(g_server->port(), files, prefix), "--jobs",
                       std::to_string(jobs)});
}

bool failed(benchmark::State &state, const std::vector<RunResult> &runs)
{
    for (const RunResult &run : runs)
        if (run.status != 0) {
            state.SkipWithError("a program failed (is curl installed? is the build complete?)");
            return true;
        }
    return false;
}

// Runs `install --jobs 6` and `curl --parallel --parallel-max 6` on 1,000 x 10 KiB with
// `prefix`, in turns, and reports the ratio of each round's two wall times (goal: median at
// most 1.1), their median, smallest and largest, beside each program's median.
void jobs6AgainstCurlParallel(benchmark::State &state, const std::string &prefix)
{
    const FileSet &files = set("1000x10KiB");
    std::vector<double> ours, curl, ratios;
    for (auto _ : state) {
        const RunResult c = runCurl(files, prefix, 6);
        const RunResult o = runOurs(files, prefix, 6);
        if (failed(state, {c, o}))
            return;
        state.SetIterationTime(o.seconds);
        ours.push_back(o.seconds);
        curl.push_back(c.seconds);
        ratios.push_back(o.seconds / c.seconds);
    }
    const Spread ratio = spreadOf(ratios);
    state.counters["ours_s"] = spreadOf(ours).median;
    state.counters["curl_parallel_s"] = spreadOf(curl).median;
    state.counters["ratio_median"] = ratio.median;
    state.counters["ratio_min"] = ratio.min;
    state.counters["ratio_max"] = ratio.max;
}

// No delay: the program's own cost per file shows.
void BM_Jobs6NearVsCurl(benchmark::State &state)
{
    jobs6AgainstCurlParallel(state, "");
}
BENCHMARK(BM_Jobs6NearVsCurl)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// 50 ms before every answer, a distant server: the files at once hide the waits.
void BM_Jobs6Distant(benchmark::State &state)
{
    jobs6AgainstCurlParallel(state, "/d50");
}
BENCHMARK(BM_Jobs6Distant)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// 200 MiB whose first body breaks off at 150 MiB: the retry asks for the rest only. Reports
// the body bytes the server sent over the file's size (goal: at most 1.01).
void BM_ResumeAfterACut(benchmark::State &state)
{
    const FileSet &files = set("1x200MiB");
    double ratio = 0;
    for (auto _ : state) {
        g_server->resetCount();
        const RunResult o = runOurs(files, "/cut" + std::to_string(150LL << 20), 1);
        if (failed(state, {o}))
            return;
        state.SetIterationTime(o.seconds);
        ratio = double(g_server->bodyBytesSent()) / double(files.size);
    }
    state.counters["bytes_vs_size"] = ratio;
}
BENCHMARK(BM_ResumeAfterACut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory of `install --jobs 16` on each set (goal: flat in file size, at most
// 40 MiB), beside curl --parallel-max 16's.
void BM_PeakWithJobs16(benchmark::State &state)
{
    const FileSet &files = kFileSets[state.range(0)];
    state.SetLabel(files.name);
    long ours = 0, curl = 0;
    for (auto _ : state) {
        const RunResult o = runOurs(files, "", 16);
        const RunResult c = runCurl(files, "", 16);
        if (failed(state, {o, c}))
            return;
        state.SetIterationTime(o.seconds);
        ours = std::max(ours, o.peakKiB);
        curl = std::max(curl, c.peakKiB);
    }
    state.counters["peak_MiB"] = double(ours) / 1024;
    state.counters["curl_peak_MiB"] = double(curl) / 1024;
}
BENCHMARK(BM_PeakWithJobs16)
    ->DenseRange(0, 2)
    ->Iterations(1)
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
