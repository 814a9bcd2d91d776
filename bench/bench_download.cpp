// Times the download batch (no window) against a plain libcurl loop on the main thread and
// against the curl program, each fetching the same URLs one after another into files, from the
// same loopback server (bench/support/FileServer.h: a child process that makes its bodies up,
// so neither disk nor Python is the limit).
// Peak memory is measured in a fresh child process per set, so each figure is one batch's own.
#include "bench/support/FileServer.h"
#include "bench/support/Process.h"
#include "platform/download/WebCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qs::bench;
using qs::download::WebCopy;
using qs::download::WebCopyItem;

int g_port = 0;
QString g_folder;

std::vector<std::string> urls(const FileSet &set)
{
    return fileUrls(g_port, set);
}

void runEngine(const FileSet &set, const QString &folder)
{
    WebCopy webCopy;
    for (const std::string &url : urls(set))
        webCopy.addItem({QString::fromStdString(url), folder});
    QEventLoop loop;
    bool ok = true;
    QObject::connect(&webCopy, &WebCopy::finished, &loop,
                     [&](const qs::download::BatchResult &result) {
                         for (const auto &item : result.items)
                             ok = ok && item.status == qs::download::ItemResult::Status::Downloaded;
                         ok = ok && result.items.size() == set.count;
                         loop.quit();
                     });
    webCopy.ThreadExecute();
    loop.exec();
    if (!ok) {
        std::fprintf(stderr, "engine batch failed\n");
        std::exit(1);
    }
}

void runCurl(const FileSet &set, const QString &folder)
{
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "curl");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &std::fwrite);
    int i = 0;
    for (const std::string &url : urls(set)) {
        const std::string path = folder.toStdString() + "/" + fileName(i++);
        FILE *file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode code = curl_easy_perform(curl);
        std::fclose(file);
        if (code != CURLE_OK) {
            std::fprintf(stderr, "curl: %s\n", curl_easy_strerror(code));
            std::exit(1);
        }
    }
    curl_easy_cleanup(curl);
}

// The curl program itself: one process, the URLs one after another over one connection,
// each into its file (a config file holds the url/output pairs).
void runCurlProgram(const FileSet &set, const QString &folder)
{
    const std::string config = folder.toStdString() + "/../curl-" + set.name + ".config";
    if (access(config.c_str(), R_OK) != 0)
        writeCurlConfig(config, urls(set), folder.toStdString());
    if (runProgram({"curl", "-s", "-f", "-K", config}, ChildOutput::Keep).status != 0) {
        std::fprintf(stderr, "the curl program failed\n");
        std::exit(1);
    }
}

double seconds(void (*client)(const FileSet &, const QString &), const FileSet &set,
               const QString &to)
{
    QDir().mkpath(to);
    const auto start = std::chrono::steady_clock::now();
    client(set, to);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Engine and curl each iteration; the reported time is the engine's, with curl's
// time and the ratio beside it.
void BM_Download(benchmark::State &state)
{
    const FileSet &set = kFileSets[state.range(0)];
    state.SetLabel(set.name);
    double engine = 0, curl = 0, program = 0;
    int turn = 0; // the three take turns at going first, so none always follows another's writes
    for (auto _ : state) {
        double one = 0;
        for (int i = 0; i < 3; ++i) {
            switch ((turn + i) % 3) {
            case 0:
                one = seconds(runEngine, set, g_folder + "/engine");
                break;
            case 1:
                curl += seconds(runCurl, set, g_folder + "/curl");
                break;
            case 2:
                program += seconds(runCurlProgram, set, g_folder + "/curl-program");
                break;
            }
        }
        ++turn;
        engine += one;
        state.SetIterationTime(one);
    }
    const double n = double(state.iterations());
    state.counters["engine_s"] = engine / n;
    state.counters["libcurl_s"] = curl / n;
    state.counters["curl_s"] = program / n;
    state.counters["vs_libcurl"] = engine / curl;
    state.counters["vs_curl"] = engine / program;
    state.SetBytesProcessed(state.iterations() * set.count * set.size);
}
BENCHMARK(BM_Download)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The peak resident memory (MiB) of a fresh process running one client over one set.
double peakMiB(const char *client, int set)
{
    const RunResult run = runProgram({selfPath(), "--peak", client, std::to_string(set),
                                      std::to_string(g_port), g_folder.toStdString()},
                                     ChildOutput::Keep);
    return run.status == 0 ? double(run.peakKiB) / 1024 : -1;
}

void BM_PeakMemory(benchmark::State &state)
{
    const FileSet &set = kFileSets[state.range(0)];
    state.SetLabel(set.name);
    double engine = 0, curl = 0;
    for (auto _ : state) {
        engine = peakMiB("engine", int(state.range(0)));
        curl = peakMiB("curl", int(state.range(0)));
    }
    state.counters["engine_MiB"] = engine;
    state.counters["libcurl_MiB"] = curl;
}
BENCHMARK(BM_PeakMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

int peakChild(char **argv)
{
    const int set = std::atoi(argv[3]);
    g_port = std::atoi(argv[4]);
    const QString folder = QString::fromLocal8Bit(argv[5]) + "/peak-" + argv[2];
    QDir().mkpath(folder);
    if (std::strcmp(argv[2], "engine") == 0)
        runEngine(kFileSets[set], folder);
    else
        runCurl(kFileSets[set], folder);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (argc == 6 && std::strcmp(argv[1], "--peak") == 0) {
        QCoreApplication app(argc, argv);
        return peakChild(argv);
    }
    const FileServer server; // before anything starts a thread
    g_port = server.port();
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const TempFolder folder("bench_download");
    g_folder = QString::fromStdString(folder.path().string());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
