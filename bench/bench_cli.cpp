// `quarrystone install` against curl: the same files, fetched one after another from the same
// loopback server, into a fresh folder each run. Reports each program's wall time, the ratio
// (quarrystone / curl; the goal is at most 1.2) and each program's peak resident memory.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct FileSet
{
    const char *name;
    int count;
    long long size;
};

constexpr FileSet kSets[] = {
    {"100x1MiB", 100, 1LL << 20},
    {"1000x10KiB", 1000, 10LL << 10},
    {"1x200MiB", 1, 200LL << 20},
};

// A keep-alive HTTP/1.1 server on 127.0.0.1 that answers GET /<set>/mods.xml with a catalogue
// of the set's files and GET /<set>/f<i>.bin with that many bytes, from memory.
class Server
{
public:
    Server()
    {
        m_block.resize(1 << 20);
        for (size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = char('a' + i % 26);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("bench server: cannot listen");
        m_port = ntohs(address.sin_port);
        m_accept = std::thread([this] { acceptLoop(); });
    }

    ~Server()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accept.join();
        std::lock_guard lock(m_mutex);
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        for (std::thread &t : m_threads)
            t.join();
    }

    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::string catalogue(const FileSet &set) const
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
        for (int i = 0; i < set.count; ++i)
            xml += "<Mod Title=\"f" + std::to_string(i) + "\"><ModType>Mod</ModType><URL>" +
                   fileUrl(set, i) + "</URL></Mod>\n";
        return xml + "</ModList></Mods>\n";
    }

    std::string fileUrl(const FileSet &set, int i) const
    {
        return url(std::string("/") + set.name + "/f" + std::to_string(i) + ".bin");
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            const int socket = ::accept(m_listener, nullptr, nullptr);
            if (socket < 0)
                continue;
            // Headers and body leave in separate writes; without this, Nagle's algorithm and
            // the client's delayed ACK add 40 ms to every small file, for both programs alike.
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(socket);
            m_threads.emplace_back([this, socket] {
                serve(socket);
                ::close(socket);
            });
        }
    }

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

    void serve(int socket)
    {
        std::string pending;
        char buffer[8192];
        for (;;) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                pending.append(buffer, size_t(got));
            }
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 4);
            const size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            if (!answer(socket, path))
                return;
        }
    }

    bool answer(int socket, const std::string &path)
    {
        for (const FileSet &set : kSets) {
            const std::string prefix = std::string("/") + set.name + "/";
            if (path.rfind(prefix, 0) != 0)
                continue;
            if (path == prefix + "mods.xml") {
                const std::string body = catalogue(set);
                const std::string head = headers(body.size(), "application/xml");
                return sendAll(socket, head.data(), head.size()) &&
                       sendAll(socket, body.data(), body.size());
            }
            const std::string head = headers(size_t(set.size), "application/octet-stream");
            if (!sendAll(socket, head.data(), head.size()))
                return false;
            for (long long left = set.size; left > 0;) {
                const size_t block = size_t(std::min<long long>(left, (long long)m_block.size()));
                if (!sendAll(socket, m_block.data(), block))
                    return false;
                left -= (long long)block;
            }
            return true;
        }
        const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        return sendAll(socket, missing.data(), missing.size());
    }

    static std::string headers(size_t length, const char *type)
    {
        return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    std::vector<char> m_block;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_accept;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
};

Server &server()
{
    static Server instance;
    return instance;
}

struct RunResult
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program with stdout and stderr discarded and measures it with wait4.
RunResult runProgram(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.peakKiB = usage.ru_maxrss;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

fs::path freshFolder()
{
    std::string pattern = (fs::temp_directory_path() / "bench_cli.XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

RunResult runCurl(const FileSet &set, const fs::path &folder)
{
    // One curl process for the whole set, so it reuses its connection as quarrystone does;
    // the catalogue comes first for both.
    const fs::path config = folder / "curl.config";
    {
        std::ofstream out(config);
        out << "url = \"" << server().url(std::string("/") + set.name + "/mods.xml")
            << "\"\noutput = \"" << (folder / "mods.xml").string() << "\"\n";
        for (int i = 0; i < set.count; ++i)
            out << "url = \"" << server().fileUrl(set, i) << "\"\noutput = \""
                << (folder / ("f" + std::to_string(i) + ".bin")).string() << "\"\n";
    }
    return runProgram({"curl", "--silent", "--fail", "--config", config.string()});
}

RunResult runQuarrystone(const FileSet &set, const fs::path &folder)
{
    return runProgram({QUARRYSTONE_EXE, "install", "--instance", folder.string(), "--catalogue",
                       server().url(std::string("/") + set.name + "/mods.xml")});
}

void BM_InstallVsCurl(benchmark::State &state)
{
    const FileSet &set = kSets[state.range(0)];
    state.SetLabel(set.name);
    double quarrystoneSeconds = 0, curlSeconds = 0;
    long quarrystonePeak = 0, curlPeak = 0;
    for (auto _ : state) {
        const fs::path curlFolder = freshFolder(), ourFolder = freshFolder();
        const RunResult curl = runCurl(set, curlFolder);
        const RunResult ours = runQuarrystone(set, ourFolder);
        fs::remove_all(curlFolder);
        fs::remove_all(ourFolder);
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

BENCHMARK_MAIN();
