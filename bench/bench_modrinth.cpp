// `quarrystone install` of a Modrinth pack against the same files from our XML catalogue: 300
// files of 10 KiB (the first 300 of the server's 1000x10KiB set), each declared with its
// SHA-512 and size by both, fetched one after another from the same loopback server into a
// fresh folder on a tmpfs (/dev/shm, or $QS_BENCH_TMPFS), the file cache off, so that every
// file is downloaded by both. The pack is an archive of its index alone; reading it, converting
// it into our catalogue and loading that is what the pack costs beyond the catalogue.
//
// Reports the wall time ratio (pack / catalogue: median, min and max over the runs, each run
// measuring both, in turns) and the catalogue's median time. The goal is at most 1.1.
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"
#include "platform/hash/Hash.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;
namespace fs = std::filesystem;

constexpr int kFiles = 300;
const FileSet &kSet = kFileSets[1]; // 1000x10KiB

std::optional<TempFolder> g_static; // the pack and catalogue the server serves
std::optional<FileServer> g_server;

fs::path tmpfs()
{
    if (const char *set = std::getenv("QS_BENCH_TMPFS"); set && *set)
        return set;
    return "/dev/shm";
}

// A digest of a body of `size` bytes as the server makes it up: byte i is 'a' + i % 26.
std::string bodyDigest(long long size, qs::hash::Algorithm algorithm)
{
    std::string body(size_t(size), '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    qs::hash::StreamHash hash(algorithm);
    hash.add(body.data(), qint64(body.size()));
    return hash.hex().toStdString();
}

std::string staticUrl(const std::string &name)
{
    return "http://127.0.0.1:" + std::to_string(g_server->port()) + "/static/" + name;
}

void writeCatalogue(const std::vector<std::string> &urls, const std::string &sha512)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    for (int i = 0; i < kFiles; ++i)
        xml += "<Mod Title=\"f" + std::to_string(i) + "\"><ModType>Mod</ModType><URL>" +
               urls[size_t(i)] + "</URL><SHA512>" + sha512 + "</SHA512><Size>" +
               std::to_string(kSet.size) + "</Size></Mod>\n";
    xml += "</ModList></Mods>\n";
    std::ofstream(g_static->path() / "pack.xml", std::ios::binary) << xml;
}

void writePack(const std::vector<std::string> &urls, const std::string &sha512,
               const std::string &sha1)
{
    std::string index = R"({"formatVersion": 1, "game": "minecraft", "versionId": "1.0",)"
                        R"( "name": "Bench", "dependencies": {"minecraft": "1.20.1"}, "files": [)";
    for (int i = 0; i < kFiles; ++i) {
        index += std::string(i ? "," : "") + "\n{\"path\": \"mods/" + fileName(i) +
                 "\", \"hashes\": {\"sha1\": \"" + sha1 + "\", \"sha512\": \"" + sha512 +
                 "\"}, \"downloads\": [\"" + urls[size_t(i)] +
                 "\"], \"fileSize\": " + std::to_string(kSet.size) + "}";
    }
    index += "]}\n";
    const std::string path = (g_static->path() / "pack.mrpack").string();
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    void *copy = std::malloc(index.size());
    std::memcpy(copy, index.data(), index.size());
    zip_source_t *source = zip_source_buffer(archive, copy, index.size(), 1);
    zip_file_add(archive, "modrinth.index.json", source, ZIP_FL_ENC_UTF_8);
    zip_close(archive);
}

RunResult install(const std::string &program, const fs::path &home, const std::string &source)
{
    const TempFolder instance("bench_modrinth", tmpfs());
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    return runProgram({program, "install", "--instance", instance.path().string(), "--catalogue",
                       staticUrl(source)});
}

void BM_PackVsCatalogue(benchmark::State &state)
{
    state.SetLabel("300x10KiB tmpfs cache off (peer: the same files from our catalogue)");
    // An installed copy, so that its settings come from $XDG_CONFIG_HOME (as bench_cli does).
    const TempFolder home("bench_modrinth-home", tmpfs());
    const fs::path bin = home.path() / "prefix/bin";
    fs::create_directories(bin);
    fs::create_directories(home.path() / "prefix/share/metainfo");
    std::ofstream(home.path() /
                  "prefix/share/metainfo/io.github.quarrystone.Quarrystone.metainfo.xml")
        << "<component/>\n";
    const char *other = std::getenv("QS_BENCH_QUARRYSTONE");
    fs::copy_file(other && *other ? fs::path(other) : fs::path(QUARRYSTONE_EXE),
                  bin / "quarrystone");
    fs::create_directories(home.path() / "config/quarrystone");
    std::ofstream(home.path() / "config/quarrystone/Settings.ini") << "[Settings]\nCacheSize=0\n";
    const std::string program = (bin / "quarrystone").string();

    std::vector<double> ratios, peerSeconds;
    bool packFirst = false;
    for (auto _ : state) {
        RunResult pack, catalogue;
        if (packFirst)
            pack = install(program, home.path(), "pack.mrpack");
        catalogue = install(program, home.path(), "pack.xml");
        if (!packFirst)
            pack = install(program, home.path(), "pack.mrpack");
        packFirst = !packFirst;
        if (pack.status != 0 || catalogue.status != 0) {
            state.SkipWithError("an install failed (is the build complete?)");
            break;
        }
        state.SetIterationTime(pack.seconds);
        ratios.push_back(catalogue.seconds > 0 ? pack.seconds / catalogue.seconds : 0);
        peerSeconds.push_back(catalogue.seconds);
    }
    const Spread ratio = spreadOf(ratios);
    state.counters["catalogue_ms"] = 1000 * spreadOf(peerSeconds).median;
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_min"] = ratio.min;
    state.counters["ratio_max"] = ratio.max;
}

BENCHMARK(BM_PackVsCatalogue)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_static.emplace("bench_modrinth-static");
    g_server.emplace(g_static->path()); // before anything starts a thread
    std::vector<std::string> urls = fileUrls(g_server->port(), kSet);
    urls.resize(kFiles);
    const std::string sha512 = bodyDigest(kSet.size, qs::hash::Algorithm::Sha512);
    writeCatalogue(urls, sha512);
    writePack(urls, sha512, bodyDigest(kSet.size, qs::hash::Algorithm::Sha1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    g_static.reset();
    return 0;
}
