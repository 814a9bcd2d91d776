// The file cache and the rate limit, measured on the built program against the loopback server:
// - a second instance of the 100 x 1 MiB set installed from the cache, as a ratio to the first
//   install's time (goal: at most 0.3), with the requests the second one made (the catalogue's
//   only); from a server next door (loopback, where receiving a file costs what copying it out
//   of the cache costs), and from a distant one (each file's answer waits 50 ms);
// - `--limit-rate 2M` over a 20 MiB batch with --jobs 1 and --jobs 4: the rate achieved over the
//   whole batch as a ratio to the cap (goal: within 10% of 1).
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace qs::bench;

std::optional<TempFolder> g_static;
std::optional<FileServer> g_server;

constexpr const FileSet &kSet = kFileSets[0]; // 100 x 1 MiB
constexpr int kRateFiles = 20;                // 20 MiB
constexpr long long kRateCap = 2LL << 20;     // --limit-rate 2M

// The bytes the server sends for every file of the set: the alphabet over and over.
std::string setFileBytes()
{
    std::string bytes(size_t(kSet.size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// A catalogue of the set's first `count` files, each with its SHA-256 and size when `hashed`;
// `prefix` is "" or the server's modifiers ("/d50").
void writeCatalogue(const std::string &name, int count, bool hashed, const std::string &prefix = {})
{
    const std::string bytes = setFileBytes();
    const std::string sha256 =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    const std::vector<std::string> urls = fileUrls(g_server->port(), kSet, prefix);
    std::ofstream out(g_static->path() / name);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    for (int i = 0; i < count; ++i) {
        out << "<Mod Title=\"f" << i << "\"><ModType>Mod</ModType><URL>" << urls[size_t(i)]
            << "</URL>";
        if (hashed)
            out << "<SHA256>" << sha256 << "</SHA256><Size>" << kSet.size << "</Size>";
        out << "</Mod>\n";
    }
    out << "</ModList></Mods>\n";
}

std::string staticUrl(const std::string &name)
{
    return "http://127.0.0.1:" + std::to_string(g_server->port()) + "/static/" + name;
}

RunResult install(const TempFolder &instance, const std::string &catalogue,
                  const std::vector<std::string> &more = {})
{
    std::vector<std::string> args{QUARRYSTONE_EXE,          "install",     "--instance",
                                  instance.path().string(), "--catalogue", staticUrl(catalogue)};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(args);
}

// Each run gets a cache and settings of its own: nothing of the user's takes part.
void useFreshSurroundings(const TempFolder &home)
{
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
}

void BM_SecondInstanceFromCache(benchmark::State &state)
{
    const long delay = long(state.range(0));
    const std::string catalogue =
        delay > 0 ? "hashed-d" + std::to_string(delay) + ".xml" : std::string("hashed.xml");
    state.SetLabel(std::string(kSet.name) +
                   (delay > 0 ? ", files delayed " + std::to_string(delay) + " ms" : ""));
    double firstSeconds = 0, secondSeconds = 0;
    long long requests = 0;
    for (auto _ : state) {
        const TempFolder home("bench_cache"), first("bench_cache"), second("bench_cache");
        useFreshSurroundings(home);
        const RunResult download = install(first, catalogue);
        g_server->resetCount();
        const RunResult cached = install(second, catalogue);
        requests = g_server->requestCount();
        if (download.status != 0 || cached.status != 0) {
            state.SkipWithError("an install failed (is the build complete?)");
            break;
        }
        state.SetIterationTime(cached.seconds);
        firstSeconds += download.seconds;
        secondSeconds += cached.seconds;
    }
    const double runs = double(state.iterations());
    state.counters["first_ms"] = runs > 0 ? 1000 * firstSeconds / runs : 0;
    state.counters["ratio"] = firstSeconds > 0 ? secondSeconds / firstSeconds : 0;
    state.counters["requests"] = double(requests);
}

BENCHMARK(BM_SecondInstanceFromCache)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RateLimit(benchmark::State &state)
{
    const std::string jobs = std::to_string(state.range(0));
    state.SetLabel("20x1MiB --limit-rate 2M --jobs " + jobs);
    double seconds = 0;
    for (auto _ : state) {
        const TempFolder home("bench_cache"), instance("bench_cache");
        useFreshSurroundings(home);
        const RunResult run = install(instance, "rate.xml", {"--limit-rate", "2M", "--jobs", jobs});
        if (run.status != 0) {
            state.SkipWithError("the install failed (is the build complete?)");
            break;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
    }
    const double bytes = double(kRateFiles) * double(kSet.size) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    const double achieved = seconds > 0 ? bytes / seconds : 0;
    state.counters["achieved_MiBps"] = achieved / double(1 << 20);
    state.counters["ratio"] = achieved / double(kRateCap);
}

BENCHMARK(BM_RateLimit)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_static.emplace("bench_cache_site");
    g_server.emplace(g_static->path()); // before anything starts a thread
    writeCatalogue("hashed.xml", kSet.count, true);
    writeCatalogue("hashed-d50.xml", kSet.count, true, "/d50");
    writeCatalogue("rate.xml", kRateFiles, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    g_static.reset();
    return 0;
}
