// Times the download batch (no window) against a plain libcurl loop on the main thread and
// against the curl program, each fetching the same URLs one after another into files, from the
// same loopback server. The server runs in a child process and makes its bodies up, so neither
// disk nor Python is the limit.
// Peak memory is measured in a fresh child process per set, so each figure is one batch's own.
#include "platform/download/WebCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using qs::download::WebCopy;
using qs::download::WebCopyItem;

struct Set
{
    const char *name;
    int count;
    long long size;
};

const Set kSets[] = {
    {"100x1MiB", 100, 1 << 20},
    {"1000x10KiB", 1000, 10 << 10},
    {"1x200MiB", 1, 200LL << 20},
};

int g_port = 0;
QString g_folder;

// ---- the server (child process) ----

bool sendAll(int socket, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Answers "GET /<size>/<name>" with <size> bytes, keeping the connection open.
void serveConnection(int socket)
{
    static const std::string block(1 << 20, 'x');
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(socket);
                return;
            }
            buffer.append(chunk, size_t(got));
        }
        const long long size = std::atoll(buffer.c_str() + buffer.find(' ') + 2);
        buffer.erase(0, end + 4);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
        if (!sendAll(socket, head.data(), head.size()))
            break;
        for (long long left = size; left > 0; left -= (long long)block.size()) {
            if (!sendAll(socket, block.data(), size_t(std::min<long long>(left, block.size()))))
                break;
        }
    }
    ::close(socket);
}

[[noreturn]] void runServer(int listener)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (;;) {
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serveConnection, socket).detach();
    }
}

pid_t startServer()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("server");
        std::exit(1);
    }
    g_port = ntohs(address.sin_port);
    const pid_t child = fork();
    if (child == 0)
        runServer(listener);
    ::close(listener);
    return child;
}

// ---- the two clients ----

std::vector<std::string> urls(const Set &set)
{
    std::vector<std::string> list;
    for (int i = 0; i < set.count; ++i)
        list.push_back("http://127.0.0.1:" + std::to_string(g_port) + "/" +
                       std::to_string(set.size) + "/file" + std::to_string(i) + ".bin");
    return list;
}

void runEngine(const Set &set, const QString &folder)
{
    WebCopy webCopy;
    for (const std::string &url : urls(set))
        webCopy.addItem({QString::fromStdString(url), folder});
    QEventLoop loop;
    bool ok = true;
    QObject::connect(&webCopy, &WebCopy::finished, &loop,
                     [&](const qs::download::BatchResult &result) {
                         for (const auto &item : result.items)
                             ok = ok && item.status == qs::download::ItemResult::Status::Installed;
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

void runCurl(const Set &set, const QString &folder)
{
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "curl");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &std::fwrite);
    int i = 0;
    for (const std::string &url : urls(set)) {
        const std::string path = folder.toStdString() + "/file" + std::to_string(i++) + ".bin";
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
void runCurlProgram(const Set &set, const QString &folder)
{
    const std::string config = folder.toStdString() + "/../curl-" + set.name + ".config";
    if (access(config.c_str(), R_OK) != 0) {
        FILE *file = std::fopen(config.c_str(), "w");
        int i = 0;
        for (const std::string &url : urls(set))
            std::fprintf(file, "url = \"%s\"\noutput = \"%s/file%d.bin\"\n", url.c_str(),
                         folder.toStdString().c_str(), i++);
        std::fclose(file);
    }
    char *argv[] = {const_cast<char *>("curl"),         const_cast<char *>("-s"),
                    const_cast<char *>("-f"),           const_cast<char *>("-K"),
                    const_cast<char *>(config.c_str()), nullptr};
    pid_t child;
    int status = 1;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv, environ) == 0)
        waitpid(child, &status, 0);
    if (status != 0) {
        std::fprintf(stderr, "the curl program failed\n");
        std::exit(1);
    }
}

double seconds(void (*client)(const Set &, const QString &), const Set &set, const QString &to)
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
    const Set &set = kSets[state.range(0)];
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
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[std::max<ssize_t>(length, 0)] = '\0';
    const std::string port = std::to_string(g_port), index = std::to_string(set);
    const std::string folder = g_folder.toStdString();
    char *argv[] = {self,
                    const_cast<char *>("--peak"),
                    const_cast<char *>(client),
                    const_cast<char *>(index.c_str()),
                    const_cast<char *>(port.c_str()),
                    const_cast<char *>(folder.c_str()),
                    nullptr};
    pid_t child;
    if (posix_spawn(&child, self, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? double(usage.ru_maxrss) / 1024 : -1;
}

void BM_PeakMemory(benchmark::State &state)
{
    const Set &set = kSets[state.range(0)];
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
        runEngine(kSets[set], folder);
    else
        runCurl(kSets[set], folder);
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
    const pid_t server = startServer();
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    // QS_BENCH_DIR picks the file system written to (say, a tmpfs to leave the disk out).
    const QString base = qEnvironmentVariable("QS_BENCH_DIR");
    QTemporaryDir folder(base.isEmpty() ? QDir::tempPath() + "/bench_download-XXXXXX"
                                        : base + "/bench_download-XXXXXX");
    g_folder = folder.path();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
