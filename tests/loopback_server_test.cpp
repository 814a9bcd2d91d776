#include "support/LoopbackServer.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using qs::test::LoopbackServer;
using qs::test::Reply;

namespace {

// Sends raw bytes and reads until the server closes or `expected` bytes arrived.
QByteArray exchange(QTcpSocket &socket, const QByteArray &request, qsizetype expected)
{
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (answer.size() < expected && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer;
}

} // namespace

TEST(LoopbackServer, RecordsRequestsAndServesRoutesQueueAndNotFound)
{
    LoopbackServer server;
    server.route("/a", Reply::ok("hello"));
    server.enqueue(Reply::status(500, "Boom"));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));

    const QByteArray first = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray okReply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    EXPECT_EQ(exchange(socket, first, okReply.size()), okReply);

    const QByteArray queued = "HTTP/1.1 500 Boom\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(exchange(socket, "GET /b HTTP/1.1\r\n\r\n", queued.size()), queued);

    const QByteArray missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(exchange(socket, "GET /c HTTP/1.1\r\n\r\n", missing.size()), missing);

    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(server.requests().first(), first);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(LoopbackServer, ChunkedPatternAndEarlyClose)
{
    LoopbackServer server;
    server.route("/chunked", Reply::chunked({"ab", "cde"}));
    server.route(
        "/cut",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").sendPattern(10).close());

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n"
                               "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n";
    EXPECT_EQ(exchange(socket, "GET /chunked HTTP/1.1\r\n\r\n", chunked.size()), chunked);

    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(second.waitForConnected(5000));
    const QByteArray cut = exchange(second, "GET /cut HTTP/1.1\r\n\r\n", 1000);
    EXPECT_TRUE(cut.endsWith("\r\n\r\n" + Reply::pattern(10)));
    second.waitForDisconnected(5000);
    EXPECT_EQ(second.state(), QAbstractSocket::UnconnectedState);
}
