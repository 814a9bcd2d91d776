// `quarrystone install` against curl: the same files, fetched one after another from the same
// loopback server, into a fresh folder each run. The catalogues declare each file's SHA256 and
// Size, so every byte is checked as a player's install checks it.
//
// Each set runs in two places: a tmpfs (/dev/shm, or $QS_BENCH_TMPFS), where the peer is curl
// alone, and the disk (the temporary folder, or $QS_BENCH_DISK), where the peer is curl followed
// by `sync -f` of its folder: quarrystone flushes every file before it goes live, so that is the
// fair comparison for files that must survive a power cut. And each with the shared file cache
// on (the default; its folder on the same file system, emptied before each run) and off
// (CacheSize=0).
//
// The program ($QS_BENCH_QUARRYSTONE, else the build's) runs as an installed copy (a copy under
// bin/, beside share/metainfo/), so that its settings come from $XDG_CONFIG_HOME, which the
// benchmark points at a folder of its own; $XDG_CACHE_HOME and $XDG_STATE_HOME are its own too.
//
// Reports per row the wall time ratio (quarrystone / peer: median, min and max over the runs,
// each run measuring both, in turns), the peer's median time, both programs' peak resident
// memory, and the load average (1 minute) before and after the row. The goals are at most 1.1
// on tmpfs and 1.05 on the disk. The 1,000 small files run once more with `--jobs 6` against
// curl --parallel --parallel-max 6 (goal: at most 1.2).
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"
#include "platform/hash/Hash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;
namespace fs = std::filesystem;

std::optional<TempFolder> g_static; // the catalogues the server serves
std::optional<FileServer> g_server;

enum Place
{
    Tmpfs,
    Disk
};

enum CacheMode
{
    CacheOn,
    CacheOff
};

fs::path placeFolder(Place place)
{
    const char *variable = place == Tmpfs ? "QS_BENCH_TMPFS" : "QS_BENCH_DISK";
    if (const char *set = std::getenv(variable); set && *set)
        return set;
    return place == Tmpfs ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// The SHA-256 of a body of `size` bytes as the server makes it up: byte i is 'a' + i % 26.
std::string bodySha256(long long size)
{
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char('a' + i % 26);
    qs::hash::StreamHash hash(qs::hash::Algorithm::Sha256);
    for (long long at = 0; at < size;) {
        const long long part = std::min<long long>(size - at, (long long)block.size() - 26);
        hash.add(block.data() + at % 26, part);
        at += part;
    }
    return hash.hex().toStdString();
}

std::string catalogueName(const FileSet &set)
{
    return std::string(set.name) + "-checked.xml";
}

// The set's catalogue with SHA256 and Size, written once into the server's static folder.
void writeCheckedCatalogue(const FileSet &set)
{
    const std::string sha256 = bodySha256(set.size);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    const std::vector<std::string> urls = fileUrls(g_server->port(), set);
    for (int i = 0; i < set.count; ++i)
        xml += "<Mod Title=\"f" + std::to_string(i) + "\"><ModType>Mod</ModType><URL>" +
               urls[size_t(i)] + "</URL><SHA256>" + sha256 + "</SHA256><Size>" +
               std::to_string(set.size) + "</Size></Mod>\n";
    xml += "</ModList></Mods>\n";
    std::ofstream(g_static->path() / catalogueName(set), std::ios::binary) << xml;
}

std::string checkedCatalogueUrl(const FileSet &set)
{
    return "http://127.0.0.1:" + std::to_string(g_server->port()) + "/static/" + catalogueName(set);
}

// The build's program, or $QS_BENCH_QUARRYSTONE (another build, to compare before and after).
fs::path programToMeasure()
{
    if (const char *set = std::getenv("QS_BENCH_QUARRYSTONE"); set && *set)
        return set;
    return QUARRYSTONE_EXE;
}

// An installed copy of the program with its own settings, cache and state folders, on the
// file system of the place it installs to.
class Installation
{
public:
    Installation(Place place, CacheMode cache) : m_root("bench_cli-home", placeFolder(place))
    {
        const fs::path bin = m_root.path() / "prefix/bin";
        const fs::path metainfo = m_root.path() / "prefix/share/metainfo";
        fs::create_directories(bin);
        fs::create_directories(metainfo);
        fs::copy_file(programToMeasure(), bin / "quarrystone");
        std::ofstream(metainfo / "io.github.quarrystone.Quarrystone.metainfo.xml")
            << "<component/>\n";
        fs::create_directories(m_root.path() / "config/quarrystone");
        std::ofstream settings(m_root.path() / "config/quarrystone/Settings.ini");
        settings << "[Settings]\n";
        if (cache == CacheOff)
            settings << "CacheSize=0\n";
        m_program = (bin / "quarrystone").string();
    }

    // Points the environment at this copy's folders and empties its cache: a file cached by an
    // earlier run would be copied, not downloaded.
    void prepare() const
    {
        ::setenv("XDG_CONFIG_HOME", (m_root.path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_root.path() / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_root.path() / "state").c_str(), 1);
        std::error_code ignored;
        fs::remove_all(m_root.path() / "cache", ignored);
    }

    const std::string &program() const { return m_program; }
    const fs::path &root() const { return m_root.path(); }

private:
    TempFolder m_root;
    std::string m_program;
};

// `jobs` above 1: curl --parallel with as many transfers at once.
RunResult runPeer(const FileSet &set, Place place, const TempFolder &folder, int jobs = 1)
{
    // One curl process for the whole set, so it reuses its connection as quarrystone does;
    // the catalogue comes first for both.
    std::vector<std::string> urls = fileUrls(g_server->port(), set);
    urls.insert(urls.begin(), checkedCatalogueUrl(set));
    const fs::path config = folder.path() / "curl.config";
    writeCurlConfig(config, urls, folder.path());
    std::vector<std::string> args = {"curl", "--silent", "--fail", "--config", config.string()};
    if (jobs > 1)
        args.insert(args.begin() + 1,
                    {"--parallel", "--parallel-immediate", "--parallel-max", std::to_string(jobs)});
    RunResult curl = runProgram(args);
    if (place == Disk && curl.status == 0) {
        const RunResult sync = runProgram({"sync", "-f", folder.path().string()});
        curl.seconds += sync.seconds;
        curl.status = sync.status;
    }
    return curl;
}

RunResult runQuarrystone(const FileSet &set, const Installation &installation,
                         const TempFolder &folder, int jobs = 1)
{
    installation.prepare();
    std::vector<std::string> args = {installation.program(), "install",
                                     "--instance",           folder.path().string(),
                                     "--catalogue",          checkedCatalogueUrl(set)};
    if (jobs > 1)
        args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    return runProgram(args);
}

double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The rows of one set, place and cache mode; `jobs` files at once against curl --parallel with
// as many.
void installVsCurl(benchmark::State &state, const FileSet &set, Place place, CacheMode cache,
                   int jobs)
{
    state.SetLabel(std::string(set.name) +
                   (place == Tmpfs ? " tmpfs" : " disk (peer: curl; sync -f)") +
                   (cache == CacheOn ? " cache on" : " cache off") +
                   (jobs > 1 ? " --jobs " + std::to_string(jobs) + " (peer: curl --parallel-max " +
                                   std::to_string(jobs) + ")"
                             : std::string()));
    const Installation installation(place, cache);
    std::vector<double> ratios, peerSeconds;
    long quarrystonePeak = 0, peerPeak = 0;
    const double loadBefore = loadAverage();
    bool oursFirst = false;
    for (auto _ : state) {
        RunResult peer, ours;
        {
            const TempFolder peerFolder("bench_cli", placeFolder(place));
            const TempFolder ourFolder("bench_cli", placeFolder(place));
            // In turns, so that neither always finds the other's dirty pages being written.
            if (oursFirst)
                ours = runQuarrystone(set, installation, ourFolder, jobs);
            peer = runPeer(set, place, peerFolder, jobs);
            if (!oursFirst)
                ours = runQuarrystone(set, installation, ourFolder, jobs);
        }
        oursFirst = !oursFirst;
        if (peer.status != 0 || ours.status != 0) {
            state.SkipWithError("a program failed (is curl installed? is the build complete?)");
            break;
        }
        state.SetIterationTime(ours.seconds);
        ratios.push_back(peer.seconds > 0 ? ours.seconds / peer.seconds : 0);
        peerSeconds.push_back(peer.seconds);
        quarrystonePeak = std::max(quarrystonePeak, ours.peakKiB);
        peerPeak = std::max(peerPeak, peer.peakKiB);
    }
    const double bytes = double(set.count) * double(set.size);
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    const Spread ratio = spreadOf(ratios);
    state.counters["peer_ms"] = 1000 * spreadOf(peerSeconds).median;
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_min"] = ratio.min;
    state.counters["ratio_max"] = ratio.max;
    state.counters["peak_KiB"] = double(quarrystonePeak);
    state.counters["curl_peak_KiB"] = double(peerPeak);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
}

void BM_InstallVsCurl(benchmark::State &state)
{
    installVsCurl(state, kFileSets[state.range(0)], Place(state.range(1)),
                  CacheMode(state.range(2)), 1);
}

// Many small files at once on loopback: the work per file (plan, check, commit, record) is
// what remains beside curl's.
void BM_InstallJobs6VsCurlParallel(benchmark::State &state)
{
    installVsCurl(state, kFileSets[1], Tmpfs, CacheMode(state.range(0)), 6);
}

BENCHMARK(BM_InstallVsCurl)
    ->ArgNames({"set", "disk", "nocache"})
    ->ArgsProduct({{0, 1, 2}, {Tmpfs, Disk}, {CacheOn, CacheOff}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_InstallJobs6VsCurlParallel)
    ->ArgNames({"nocache"})
    ->Args({CacheOn})
    ->Args({CacheOff})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_static.emplace("bench_cli-catalogues");
    g_server.emplace(g_static->path()); // before anything starts a thread
    for (const FileSet &set : kFileSets)
        writeCheckedCatalogue(set);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    g_static.reset();
    return 0;
}
