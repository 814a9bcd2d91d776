// `quarrystone catalogue make` against `sha256sum` over the same pack: 1,000 files of 1 MiB in
// one type folder, both programs reading every byte once per run, alternately, with the files
// in the page cache for both (a run of sha256sum warms it first). Reports each program's wall
// time and the ratio (quarrystone / sha256sum; the goal is at most 1.2).
#include "bench/support/Process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;

constexpr int kFileCount = 1000;
constexpr size_t kFileSize = 1 << 20;

struct Pack
{
    TempFolder folder{"bench_catalogue"};
    std::vector<std::string> files;

    Pack()
    {
        const std::filesystem::path mods = folder.path() / "pack" / "Mods";
        std::filesystem::create_directories(mods);
        std::mt19937_64 random(14);
        std::vector<uint64_t> block(kFileSize / sizeof(uint64_t));
        for (int i = 0; i < kFileCount; ++i) {
            for (uint64_t &word : block)
                word = random();
            char name[32];
            std::snprintf(name, sizeof name, "mod-%04d.jar", i);
            files.push_back((mods / name).string());
            std::ofstream(files.back(), std::ios::binary)
                .write(reinterpret_cast<const char *>(block.data()), std::streamsize(kFileSize));
        }
    }
};

std::optional<Pack> g_pack;

RunResult runSha256sum()
{
    std::vector<std::string> args{"sha256sum"};
    args.insert(args.end(), g_pack->files.begin(), g_pack->files.end());
    return runProgram(args);
}

RunResult runMake()
{
    const std::filesystem::path root = g_pack->folder.path();
    return runProgram({QUARRYSTONE_EXE, "catalogue", "make", (root / "pack").string(), "--base-url",
                       "http://mods.example.org/pack/", "-o", (root / "mods.xml").string()});
}

void BM_MakeVsSha256sum(benchmark::State &state)
{
    if (!g_pack)
        g_pack.emplace();
    runSha256sum(); // the page cache, for both
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        const RunResult peer = runSha256sum();
        const RunResult ours = runMake();
        if (peer.status != 0 || ours.status != 0) {
            state.SkipWithError("a program failed (is coreutils there? is the build complete?)");
            break;
        }
        state.SetIterationTime(ours.seconds);
        oursSeconds += ours.seconds;
        peerSeconds += peer.seconds;
    }
    state.SetBytesProcessed(int64_t(kFileCount) * int64_t(kFileSize) * state.iterations());
    state.counters["sha256sum_ms"] = 1000 * peerSeconds / double(state.iterations());
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
}

BENCHMARK(BM_MakeVsSha256sum)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pack.reset();
    return 0;
}
