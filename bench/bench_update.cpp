// Keeping an instance in step: `quarrystone install` run again over an installed instance.
//  - BM_SecondRun: 1,000 x 10 KiB without hashes, 50 ms before every answer: an update with
//    nothing changed asks the server about each file (each answer "304 Not Modified"). The
//    install as it comes (the checks at once) against the same done one after another
//    (--checks 1), in turns; reports the ratio of each round (goal: median at most 0.2), its
//    median, smallest and largest, beside each one's median time.
//  - BM_SecondRunHashed: 1,000 x 10 KiB with SHA256 and Size. first_ms fills a fresh instance,
//    second_ms runs the same catalogue again (goal: ratio at most 0.05; nothing is requested or
//    read whole), changed_ms runs a catalogue with 10 entries renamed (only those 10 are
//    downloaded, the 10 old files retired).
//  - BM_HashCost: 1 x 200 MiB into a fresh instance, with SHA256 and Size declared against the
//    same file without them (goal: ratio at most 1.1), and against the curl program.
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"
#include "platform/hash/Hash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;

std::optional<TempFolder> g_static;
std::optional<FileServer> g_server;

// The bytes the server sends for every file of a set, hashed as the server sends them.
std::string contentSha256(const FileSet &set)
{
    // Byte i of every file is 'a' + i % 26.
    std::string block((1 << 20) + 26, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char('a' + i % 26);
    qs::hash::StreamHash hash(qs::hash::Algorithm::Sha256);
    for (long long at = 0; at < set.size;) {
        const long long part = std::min<long long>(set.size - at, 1 << 20);
        hash.add(block.data() + at % 26, part);
        at += part;
    }
    return hash.hex().toStdString();
}

// Writes /static/<name>: the set's files with SHA256 and Size, the first `renamed` of them
// under another name ("g<i>.bin", the same bytes).
std::string writeCatalogue(const FileSet &set, const std::string &name, int renamed)
{
    const std::string sha256 = contentSha256(set);
    const std::string base =
        "http://127.0.0.1:" + std::to_string(g_server->port()) + "/" + set.name + "/";
    std::ofstream out(g_static->path() / name, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    for (int i = 0; i < set.count; ++i) {
        const std::string file = (i < renamed ? "g" : "f") + std::to_string(i) + ".bin";
        out << "<Mod Title=\"" << file << "\"><ModType>Mod</ModType><Version>1</Version>"
            << "<FileName>" << file << "</FileName><URL>" << base << file << "</URL><SHA256>"
            << sha256 << "</SHA256><Size>" << set.size << "</Size></Mod>\n";
    }
    out << "</ModList></Mods>\n";
    return "http://127.0.0.1:" + std::to_string(g_server->port()) + "/static/" + name;
}

RunResult install(const TempFolder &instance, const std::string &catalogue,
                  const std::vector<std::string> &options = {})
{
    std::vector<std::string> args = {QUARRYSTONE_EXE,          "install",     "--instance",
                                     instance.path().string(), "--catalogue", catalogue};
    args.insert(args.end(), options.begin(), options.end());
    return runProgram(args);
}

// The summary line of one more run, to show what the timed runs did.
std::string summaryOf(const TempFolder &instance, const std::string &catalogue)
{
    const std::string command = std::string(QUARRYSTONE_EXE) + " install --dry-run --instance '" +
                                instance.path().string() + "' --catalogue '" + catalogue +
                                "' 2>/dev/null | tail -n 1";
    std::string line;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            line = buffer;
        ::pclose(pipe);
    }
    return line;
}

void BM_SecondRun(benchmark::State &state)
{
    const FileSet &set = kFileSets[1];
    const std::string catalogue = catalogueUrl(g_server->port(), set, "/d50");
    state.SetLabel(set.name);
    const TempFolder instance("bench_update");
    // Filled once, many at once: every later run finds each file as it left it.
    if (install(instance, catalogue, {"--jobs", "16"}).status != 0) {
        state.SkipWithError("the first install failed");
        return;
    }
    std::vector<double> atOnce, oneByOne, ratios;
    g_server->resetCount();
    for (auto _ : state) {
        const RunResult a = install(instance, catalogue, {"--jobs", "1"});
        const RunResult b = install(instance, catalogue, {"--jobs", "1", "--checks", "1"});
        if (a.status != 0 || b.status != 0) {
            state.SkipWithError("an install failed");
            return;
        }
        state.SetIterationTime(a.seconds);
        atOnce.push_back(a.seconds);
        oneByOne.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
    }
    if (g_server->bodyBytesSent() != 0) {
        state.SkipWithError("a file was sent again: the update was not one of checks alone");
        return;
    }
    const Spread ratio = spreadOf(ratios);
    state.counters["checks_at_once_s"] = spreadOf(atOnce).median;
    state.counters["one_after_another_s"] = spreadOf(oneByOne).median;
    state.counters["ratio_median"] = ratio.median;
    state.counters["ratio_min"] = ratio.min;
    state.counters["ratio_max"] = ratio.max;
}

void BM_SecondRunHashed(benchmark::State &state)
{
    const FileSet &set = kFileSets[1];
    const std::string same = writeCatalogue(set, "same.xml", 0);
    const std::string changed = writeCatalogue(set, "changed.xml", 10);
    state.SetLabel(set.name);
    double first = 0, second = 0, update = 0;
    std::string afterSecond, afterUpdate;
    for (auto _ : state) {
        const TempFolder instance("bench_update");
        const RunResult a = install(instance, same);
        const RunResult b = install(instance, same);
        afterSecond = summaryOf(instance, same);
        const RunResult c = install(instance, changed);
        afterUpdate = summaryOf(instance, changed);
        if (a.status != 0 || b.status != 0 || c.status != 0) {
            state.SkipWithError("an install failed");
            break;
        }
        state.SetIterationTime(b.seconds);
        first += a.seconds;
        second += b.seconds;
        update += c.seconds;
    }
    const double n = double(state.iterations());
    state.counters["first_ms"] = 1000 * first / n;
    state.counters["second_ms"] = 1000 * second / n;
    state.counters["changed_ms"] = 1000 * update / n;
    state.counters["ratio"] = first > 0 ? second / first : 0;
    std::fprintf(stderr, "second run, then dry run: %safter the 10 changed, dry run: %s",
                 afterSecond.c_str(), afterUpdate.c_str());
}

void BM_HashCost(benchmark::State &state)
{
    const FileSet &set = kFileSets[2];
    const std::string hashed = writeCatalogue(set, "hashed.xml", 0);
    const std::string plain = catalogueUrl(g_server->port(), set);
    state.SetLabel(set.name);
    double withHashes = 0, without = 0, curlSeconds = 0;
    for (auto _ : state) {
        RunResult a, b, c;
        {
            const TempFolder one("bench_update"), two("bench_update"), three("bench_update");
            a = install(one, hashed);
            b = install(two, plain);
            c = runProgram({"curl", "--silent", "--fail", "-o", (three.path() / "f0.bin").string(),
                            fileUrls(g_server->port(), set)[0]});
        }
        if (a.status != 0 || b.status != 0 || c.status != 0) {
            std::fprintf(stderr, "exit statuses: hashed %d, plain %d, curl %d\n", a.status,
                         b.status, c.status);
            state.SkipWithError("an install failed");
            break;
        }
        state.SetIterationTime(a.seconds);
        withHashes += a.seconds;
        without += b.seconds;
        curlSeconds += c.seconds;
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = 1000 * without / n;
    state.counters["curl_ms"] = 1000 * curlSeconds / n;
    state.counters["ratio"] = without > 0 ? withHashes / without : 0;
    state.counters["vs_curl"] = curlSeconds > 0 ? withHashes / curlSeconds : 0;
}

BENCHMARK(BM_SecondRun)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondRunHashed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashCost)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_static.emplace("bench_update_static");
    g_server.emplace(g_static->path()); // before anything starts a thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    g_static.reset();
    return 0;
}
