#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qs::test {

namespace {

constexpr int kPollMs = 50;

bool sendAll(int socket, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

QByteArray requestPath(const QByteArray &request)
{
    const int lineEnd = request.indexOf("\r\n");
    const QList<QByteArray> parts = request.left(lineEnd).split(' ');
    return parts.size() >= 2 ? parts[1] : QByteArray();
}

} // namespace

Reply Reply::ok(const QByteArray &body, const QByteArray &contentType)
{
    return status(200, "OK", body, "Content-Type: " + contentType + "\r\n");
}

Reply Reply::status(int code, const QByteArray &reason, const QByteArray &body,
                    const QByteArray &extraHeaders)
{
    Reply reply;
    reply.send("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + extraHeaders +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return reply;
}

Reply Reply::chunked(const QList<QByteArray> &chunks, const QByteArray &contentType)
{
    QByteArray bytes = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                       "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const QByteArray &chunk : chunks)
        bytes += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    bytes += "0\r\n\r\n";
    return raw(bytes);
}

Reply Reply::raw(const QByteArray &bytes)
{
    Reply reply;
    if (!bytes.isEmpty())
        reply.send(bytes);
    return reply;
}

Reply &Reply::send(const QByteArray &bytes)
{
    m_steps.push_back({Step::Kind::Send, bytes, 0});
    return *this;
}

Reply &Reply::sendPattern(qint64 size)
{
    m_steps.push_back({Step::Kind::Pattern, {}, size});
    return *this;
}

Reply &Reply::pause(int milliseconds)
{
    m_steps.push_back({Step::Kind::Pause, {}, milliseconds});
    return *this;
}

Reply &Reply::trickle(const QByteArray &bytes, int millisecondsPerByte)
{
    m_steps.push_back({Step::Kind::Trickle, bytes, millisecondsPerByte});
    return *this;
}

Reply &Reply::close()
{
    m_steps.push_back({Step::Kind::Close, {}, 0});
    return *this;
}

Reply &Reply::hang()
{
    m_steps.push_back({Step::Kind::Hang, {}, 0});
    return *this;
}

Reply &Reply::awaitRequests(int n)
{
    m_steps.push_back({Step::Kind::AwaitRequests, {}, n});
    return *this;
}

char Reply::patternByte(qint64 offset)
{
    // Not periodic in any power of two, so a misplaced block shows.
    return static_cast<char>('a' + (offset % 251) % 26);
}

QByteArray Reply::pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = patternByte(i);
    return bytes;
}

LoopbackServer::LoopbackServer(Family family) : m_family(family)
{
    const bool v6 = family == Family::IPv6;
    m_listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket failed");
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    auto *address = reinterpret_cast<sockaddr *>(&storage);
    if (::bind(m_listener, address, length) != 0 || ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, address, &length) != 0) {
        ::close(m_listener);
        throw std::runtime_error("bind/listen failed");
    }
    m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stopping = true;
    m_acceptThread.join();
    ::close(m_listener);
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        connections.swap(m_connections);
    }
    for (std::thread &thread : connections)
        thread.join();
}

QString LoopbackServer::url(const QString &path) const
{
    const char *host = m_family == Family::IPv6 ? "[::1]" : "127.0.0.1";
    return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(m_port).arg(path);
}

void LoopbackServer::route(const QString &path, const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_routes.insert_or_assign(path, reply);
}

void LoopbackServer::enqueue(const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(reply);
}

QList<QByteArray> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionCount;
}

bool LoopbackServer::waitForRequests(int n, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= n; });
}

void LoopbackServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd fd{m_listener, POLLIN, 0};
        if (::poll(&fd, 1, kPollMs) <= 0)
            continue;
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        ++m_connectionCount;
        m_sockets.push_back(socket);
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

void LoopbackServer::serve(int socket)
{
    QByteArray buffer;
    bool open = true;
    while (open && !m_stopping) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const QByteArray request = buffer.left(headerEnd + 4);
            buffer.remove(0, headerEnd + 4);
            Reply reply;
            {
                std::lock_guard lock(m_mutex);
                m_requests.append(request);
                reply = replyFor(request);
            }
            m_changed.notify_all();
            open = play(socket, reply);
            continue;
        }
        pollfd fd{socket, POLLIN, 0};
        if (::poll(&fd, 1, kPollMs) <= 0)
            continue;
        char chunk[16384];
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        buffer.append(chunk, got);
    }
    ::shutdown(socket, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    // The descriptor is closed only here, so the destructor's shutdown never hits a reused one.
    std::erase(m_sockets, socket);
    ::close(socket);
}

Reply LoopbackServer::replyFor(const QByteArray &request)
{
    const auto route = m_routes.find(QString::fromLatin1(requestPath(request)));
    if (route != m_routes.end())
        return route->second;
    if (!m_queue.empty()) {
        Reply reply = m_queue.front();
        m_queue.erase(m_queue.begin());
        return reply;
    }
    return Reply::status(404, "Not Found");
}

bool LoopbackServer::play(int socket, const Reply &reply)
{
    using Kind = Reply::Step::Kind;
    for (const Reply::Step &step : reply.steps()) {
        if (m_stopping)
            return false;
        switch (step.kind) {
        case Kind::Send:
            if (!sendAll(socket, step.bytes.constData(), step.bytes.size()))
                return false;
            break;
        case Kind::Pattern: {
            const qint64 block = 251 * 26 * 64; // a whole number of pattern periods
            const QByteArray bytes = Reply::pattern(block);
            for (qint64 left = step.number; left > 0; left -= block) {
                if (m_stopping || !sendAll(socket, bytes.constData(), std::min(left, block)))
                    return false;
            }
            break;
        }
        case Kind::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
            break;
        case Kind::Trickle:
            for (char byte : step.bytes) {
                if (m_stopping || !sendAll(socket, &byte, 1))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
            }
            break;
        case Kind::Close:
            return false;
        case Kind::Hang:
            while (!m_stopping) {
                pollfd fd{socket, POLLIN, 0};
                if (::poll(&fd, 1, kPollMs) > 0) {
                    char byte;
                    if (::recv(socket, &byte, 1, MSG_PEEK) <= 0)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                }
            }
            return false;
        case Kind::AwaitRequests:
            while (!m_stopping) {
                {
                    std::unique_lock lock(m_mutex);
                    if (m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                           [&] { return m_requests.size() >= step.number; }))
                        break;
                }
                // A client that gave up (a cancel) ends the wait.
                pollfd fd{socket, POLLIN, 0};
                char byte;
                if (::poll(&fd, 1, 0) > 0 && ::recv(socket, &byte, 1, MSG_PEEK) <= 0)
                    return false;
            }
            break;
        }
    }
    return true;
}

} // namespace qs::test
