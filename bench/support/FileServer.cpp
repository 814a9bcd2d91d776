/*
 * Serves benchmark downloads over HTTP on loopback from a forked child process. The constructor
 * listens on a kernel-chosen port, maps an anonymous shared page for counters and forks. The child
 * accepts connections, gives each its own detached thread, and answers requests through answer().
 * File bodies are generated: the byte at offset k is 'a' + k % 26, cut from one 1 MiB block.
 * Leading /d<ms> and /cut<n> path segments add a delay and truncation, and /static/ serves files
 * from a folder. The parent reads the counters through the shared page; the destructor kills and
 * reaps the child.
 */
#include "bench/support/FileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <new>
#include <stdexcept>
#include <thread>

namespace qs::bench {

namespace {

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would kill the server. Returns false on error or when
// nothing is sent.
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

// In memory shared with the parent.
struct Counters
{
    // The atomics live in the MAP_SHARED page, so increments by the child's threads are visible to
    // the parent.
    std::atomic<long long> sent{0};
    std::atomic<long long> requests{0};
};
// Set by the constructor before the fork, so the child inherits pointers into the shared page.
std::atomic<long long> *g_sent = nullptr;
std::atomic<long long> *g_requests = nullptr;

// An exact Content-Length lets the client keep the connection open for its next request.
std::string headers(size_t length, const char *type)
{
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::filesystem::path g_staticFolder;
// Every file of every set is the same version: a request with this If-None-Match gets a 304.
const std::string kEtag = "\"fixed\"";

// Names containing '/' get a 404, so only files directly in the folder are served. The whole file
// is read into memory. Static bodies do not add to the sent counter.
bool answerStatic(int socket, const std::string &name)
{
    std::ifstream file(g_staticFolder / name, std::ios::binary);
    if (name.find('/') != std::string::npos || !file) {
        const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        return sendAll(socket, missing.data(), missing.size());
    }
    const std::string body((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::string head = headers(body.size(), "application/xml");
    return sendAll(socket, head.data(), head.size()) && sendAll(socket, body.data(), body.size());
}

// Takes "/<tag><number>" off the front of path; -1 when it does not start so.
long long takeModifier(std::string &path, const std::string &tag)
{
    const std::string head = "/" + tag;
    // A digit must follow the tag at once, and another '/' must follow the number. For
    // "/d50/x/f0.bin" with tag "d", the function returns 50 and leaves "/x/f0.bin"; "/data/..." is
    // left alone.
    if (path.rfind(head, 0) != 0 || path.size() <= head.size() || !isdigit(path[head.size()]))
        return -1;
    const size_t end = path.find('/', head.size());
    if (end == std::string::npos)
        return -1;
    const long long value = std::stoll(path.substr(head.size(), end - head.size()));
    path.erase(0, end);
    return value;
}

// Answers one request; false once the connection is gone. `ifNoneMatch` is the request's
// If-None-Match value ("" without one).
bool answer(int socket, int port, std::string path, long long rangeFrom,
            const std::string &ifNoneMatch)
{
    // Only active when a static folder was given; substr(8) drops "/static/".
    if (!g_staticFolder.empty() && path.rfind("/static/", 0) == 0)
        return answerStatic(socket, path.substr(8));
    // Built once per process; C++ guarantees thread-safe initialisation of this static.
    static const std::string block = [] {
        std::string text(1 << 20, '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 26);
        return text;
    }();
    std::string prefix;
    long long delay = -1, cut = -1;
    // Accepts the modifiers in either order; a repeated tag keeps its last value. The prefix is
    // rebuilt so that URLs in a generated catalogue carry the same modifiers.
    for (bool more = true; more;) {
        more = false;
        if (const long long d = takeModifier(path, "d"); d >= 0) {
            delay = d;
            prefix += "/d" + std::to_string(d);
            more = true;
        }
        if (const long long c = takeModifier(path, "cut"); c >= 0) {
            cut = c;
            prefix += "/cut" + std::to_string(c);
            more = true;
        }
    }
    // The delay applies to every request under the modifiers, including catalogues and 304
    // answers.
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    for (const FileSet &set : kFileSets) {
        const std::string setPrefix = std::string("/") + set.name + "/";
        if (path.rfind(setPrefix, 0) != 0)
            continue;
        if (path == setPrefix + "mods.xml") {
            const std::string body = fileCatalogue(port, set, prefix);
            const std::string head = headers(body.size(), "application/xml");
            return sendAll(socket, head.data(), head.size()) &&
                   sendAll(socket, body.data(), body.size());
        }
        // Exact match on the whole header value. It is checked before Range, so a matching
        // conditional request gets a bodiless 304 that adds nothing to the sent counter.
        if (ifNoneMatch == kEtag) {
            const std::string same = "HTTP/1.1 304 Not Modified\r\nETag: " + kEtag + "\r\n\r\n";
            return sendAll(socket, same.data(), same.size());
        }
        // A range is honoured only strictly inside the file. For a 10240-byte file from 4096, the
        // answer is a 206 with Content-Length 6144 and Content-Range 4096-10239/10240. A start at
        // or past the end gets the full 200.
        const long long from = rangeFrom > 0 && rangeFrom < set.size ? rangeFrom : 0;
        std::string head;
        if (from > 0)
            head = "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Length: " +
                   std::to_string(set.size - from) + "\r\nContent-Range: bytes " +
                   std::to_string(from) + "-" + std::to_string(set.size - 1) + "/" +
                   std::to_string(set.size) + "\r\nETag: " + kEtag + "\r\n\r\n";
        else
            head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(set.size) + "\r\nETag: " + kEtag + "\r\n\r\n";
        if (!sendAll(socket, head.data(), head.size()))
            return false;
        // A cut above the start and below the size stops the body early, while the header still
        // promises the full length. Returning false then closes the connection, so the client sees
        // a short body.
        const long long end = cut > from && cut < set.size ? cut : set.size;
        for (long long at = from; at < end;) {
            // Starting at block offset at % 26 keeps byte k equal to 'a' + k % 26 across chunks.
            // Capping the part at block size minus 26 keeps offset plus part inside the block.
            const size_t offset = size_t(at % 26);
            const size_t part = size_t(std::min<long long>(end - at, (long long)block.size() - 26));
            if (!sendAll(socket, block.data() + offset, part))
                return false;
            // Counted only after a successful send, so the count covers body bytes handed to the
            // kernel.
            g_sent->fetch_add((long long)part);
            at += (long long)part;
        }
        return end == set.size; // a cut closes the connection
    }
    const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return sendAll(socket, missing.data(), missing.size());
}

// The value of a request's header `name` ("\r\nName: "); "" without one.
std::string headerOf(const std::string &request, const std::string &name)
{
    // The leading CRLF keeps the request line from matching, and the match is case-sensitive. The
    // last header has no CRLF after it, because the block ends before the blank line, so find
    // gives npos and substr runs to the end.
    const std::string key = "\r\n" + name + ": ";
    const size_t at = request.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

// "Range: bytes=<from>-" of a request; 0 without one.
long long rangeOf(const std::string &request)
{
    const std::string key = "\r\nRange: bytes=";
    const size_t at = request.find(key);
    // Only the start is read: "bytes=100-199" gives 100. "bytes=-500" gives -500, which answer
    // treats as no range.
    return at == std::string::npos ? 0 : std::atoll(request.c_str() + at + key.size());
}

// Serves requests on one connection until the client closes it.
void serveConnection(int socket, int port)
{
    // Bytes past one header block stay in pending, so pipelined requests are answered in order.
    // Request bodies are never consumed.
    std::string pending;
    char buffer[8192];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(socket);
                return;
            }
            pending.append(buffer, size_t(got));
        }
        const std::string request = pending.substr(0, end);
        pending.erase(0, end + 4);
        g_requests->fetch_add(1);
        // Takes the path from the request line "METHOD path VERSION", between the first and second
        // spaces.
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        // Stops after a failed send or a cut body.
        if (!answer(socket, port, path, rangeOf(request), headerOf(request, "If-None-Match")))
            break;
    }
    ::close(socket);
}

[[noreturn]] void runServer(int listener, int port, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // the parent died before the line above
        ::_exit(0);
    for (;;) {
        // A failed accept is simply retried.
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        // Headers and body leave in separate writes; without this, Nagle's algorithm and the
        // client's delayed ACK add 40 ms to every small file, for every client alike.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The thread owns the socket and closes it itself.
        std::thread(serveConnection, socket, port).detach();
    }
}

} // namespace

// The counters and the listener are set up before the fork so both processes share them. The fork
// copies only the calling thread, so the object should be built before other threads start.
FileServer::FileServer(std::filesystem::path staticFolder)
{
    g_staticFolder = std::move(staticFolder);
    m_shared = ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m_shared == MAP_FAILED)
        throw std::runtime_error("bench server: no shared memory");
    auto *counters = new (m_shared) Counters;
    g_sent = &counters->sent;
    g_requests = &counters->requests;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so the kernel picks the port; getsockname then reads it back.
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("bench server: cannot listen");
    m_port = ntohs(address.sin_port);
    const pid_t parent = ::getpid();
    m_child = ::fork();
    if (m_child == 0)
        runServer(listener, m_port, parent);
    ::close(listener);
    if (m_child < 0)
        throw std::runtime_error("bench server: cannot start");
}

// SIGTERM, then waitpid so the child is reaped before the shared page is unmapped; the counters
// cannot be read afterwards.
FileServer::~FileServer()
{
    ::kill(m_child, SIGTERM);
    ::waitpid(m_child, nullptr, 0);
    ::munmap(m_shared, sizeof(Counters));
}

// Counts only generated file bodies: headers, catalogues, static files and 304 answers are
// excluded.
long long FileServer::bodyBytesSent() const
{
    return static_cast<Counters *>(m_shared)->sent.load();
}

long long FileServer::requestCount() const
{
    return static_cast<Counters *>(m_shared)->requests.load();
}

// Call between phases so the counts cover only the runs that follow.
void FileServer::resetCount()
{
    static_cast<Counters *>(m_shared)->sent.store(0);
    static_cast<Counters *>(m_shared)->requests.store(0);
}

std::string fileName(int i)
{
    return "f" + std::to_string(i) + ".bin";
}

static std::string setUrl(int port, const FileSet &set, const std::string &name,
                          const std::string &prefix)
{
    return "http://127.0.0.1:" + std::to_string(port) + prefix + "/" + set.name + "/" + name;
}

std::string catalogueUrl(int port, const FileSet &set, const std::string &prefix)
{
    return setUrl(port, set, "mods.xml", prefix);
}

std::vector<std::string> fileUrls(int port, const FileSet &set, const std::string &prefix)
{
    std::vector<std::string> urls;
    urls.reserve(size_t(set.count));
    for (int i = 0; i < set.count; ++i)
        urls.push_back(setUrl(port, set, fileName(i), prefix));
    return urls;
}

// Entries carry only Title, ModType and URL, with no hash or size. Their URLs keep the prefix, so
// the delay and cut apply to the files too.
std::string fileCatalogue(int port, const FileSet &set, const std::string &prefix)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    for (int i = 0; i < set.count; ++i)
        xml += "<Mod Title=\"f" + std::to_string(i) + "\"><ModType>Mod</ModType><URL>" +
               setUrl(port, set, fileName(i), prefix) + "</URL></Mod>\n";
    return xml + "</ModList></Mods>\n";
}

// Writes a curl config with one url/output pair per URL, saving each to the folder under the URL's
// last path segment. Throws if the file cannot be written.
void writeCurlConfig(const std::filesystem::path &config, const std::vector<std::string> &urls,
                     const std::filesystem::path &folder)
{
    std::ofstream out(config);
    for (const std::string &url : urls)
        out << "url = \"" << url << "\"\noutput = \""
            << (folder / url.substr(url.rfind('/') + 1)).string() << "\"\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + config.string());
}

} // namespace qs::bench
