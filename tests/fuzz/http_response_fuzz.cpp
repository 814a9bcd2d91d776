// Raw bytes a server sends -> the catalogue client's result. Property: a GET of any reply ends,
// with text (valid UTF-16) or with the program's Error carrying a text; nothing else escapes.
// A reply of one well-formed response with a Content-Length gives back exactly its body.
#include "fuzz/FuzzCheck.h"
#include "platform/Error.h"
#include "platform/http/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

namespace {

// One listening socket on 127.0.0.1 for the whole run.
struct Listener
{
    int socket = -1;
    quint16 port = 0;

    Listener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(socket, 8) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
    }
};

bool waitReadable(int socket, int milliseconds)
{
    pollfd fd{socket, POLLIN, 0};
    return ::poll(&fd, 1, milliseconds) > 0;
}

// Serves one connection: reads the request head, sends the reply, ends the sending side and
// waits for the client to close.
void serveOnce(int listener, const QByteArray &reply)
{
    if (!waitReadable(listener, 5000))
        return;
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        return;
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n") && waitReadable(connection, 5000)) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    const char *data = reply.constData();
    qsizetype left = reply.size();
    while (left > 0) {
        const ssize_t sent = ::send(connection, data, size_t(left), MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        data += sent;
        left -= sent;
    }
    ::shutdown(connection, SHUT_WR);
    while (waitReadable(connection, 5000) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(connection);
}

// The body of reply when it is one plain 200 response with a Content-Length that matches.
std::optional<QByteArray> plainBody(const QByteArray &reply)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                            "Content-Length: ";
    if (!reply.startsWith(head))
        return std::nullopt;
    const qsizetype end = reply.indexOf("\r\n\r\n", head.size());
    if (end < 0)
        return std::nullopt;
    bool ok = false;
    const qsizetype length = reply.mid(head.size(), end - head.size()).toLongLong(&ok);
    const QByteArray body = reply.mid(end + 4);
    if (!ok || length != body.size() ||
        reply.mid(head.size(), end - head.size()) != QByteArray::number(length))
        return std::nullopt;
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Listener listener;
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    std::thread server(serveOnce, listener.socket, reply);
    std::optional<QString> text;
    {
        qs::http::HttpClient client;
        client.setReadTimeout(std::chrono::milliseconds(5000));
        try {
            text = client.get(QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(listener.port));
        } catch (const qs::Error &error) {
            QS_FUZZ_CHECK(!error.message().isEmpty());
        }
    }
    server.join();
    if (text) {
        QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(*text));
        if (const std::optional<QByteArray> body = plainBody(reply))
            QS_FUZZ_CHECK(*text == QString::fromLatin1(*body));
    }
    return 0;
}
