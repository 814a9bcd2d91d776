#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::test {

// What the server does for one request: steps run in order on the connection. After the
// last step the connection stays open for the next request unless a step closed it.
class Reply
{
public:
    // A complete response with Content-Length.
    static Reply ok(const QByteArray &body, const QByteArray &contentType = "text/plain");
    static Reply status(int code, const QByteArray &reason, const QByteArray &body = {},
                        const QByteArray &extraHeaders = {});
    // A 200 response in chunked transfer coding, one chunk per element.
    static Reply chunked(const QList<QByteArray> &chunks,
                         const QByteArray &contentType = "text/plain");
    // Nothing yet: build it with the steps below.
    static Reply raw(const QByteArray &bytes = {});

    Reply &send(const QByteArray &bytes);
    // Sends `size` bytes of a repeating pattern without holding them all in memory.
    Reply &sendPattern(qint64 size);
    Reply &pause(int milliseconds);
    Reply &trickle(const QByteArray &bytes, int millisecondsPerByte);
    // Closes the connection here.
    Reply &close();
    // Sends nothing more until the client closes or the server stops.
    Reply &hang();
    // Sends nothing more until the server has received `n` requests in all (this one counted),
    // or the client closes: proof that requests are open at once, without timing.
    Reply &awaitRequests(int n);

    // The byte at `offset` of the sendPattern() stream, so tests can check a file to the byte.
    static char patternByte(qint64 offset);
    static QByteArray pattern(qint64 size);

    struct Step
    {
        enum class Kind
        {
            Send,
            Pattern,
            Pause,
            Trickle,
            Close,
            Hang,
            AwaitRequests
        } kind;
        QByteArray bytes;
        qint64 number = 0;
    };
    const std::vector<Step> &steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
};

// An HTTP server on 127.0.0.1 (or ::1) and an ephemeral port that records every request to the
// byte and answers with scripted replies. Each connection is served on its own thread.
class LoopbackServer
{
public:
    enum class Family
    {
        IPv4,
        IPv6
    };
    // Throws std::runtime_error when the loopback address of that family cannot be bound.
    explicit LoopbackServer(Family family = Family::IPv4);
    ~LoopbackServer(); // closes every connection and joins the threads

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") followed by path (which starts
    // with "/").
    QString url(const QString &path) const;

    // Served for every request of this path (query string included in the match).
    void route(const QString &path, const Reply &reply);
    // Served once each, in order, for requests that match no route. When none is left the
    // server answers "404 Not Found".
    void enqueue(const Reply &reply);

    // The raw bytes of each request received so far, in arrival order.
    QList<QByteArray> requests() const;
    int connectionCount() const;
    // Waits until at least n requests have arrived; false when timeoutMs passed first.
    bool waitForRequests(int n, int timeoutMs = 10000) const;

private:
    void acceptLoop();
    void serve(int socket);
    Reply replyFor(const QByteArray &request);
    bool play(int socket, const Reply &reply);

    Family m_family = Family::IPv4;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;
    std::map<QString, Reply> m_routes;
    std::vector<Reply> m_queue;
    QList<QByteArray> m_requests;
    int m_connectionCount = 0;
};

} // namespace qs::test
