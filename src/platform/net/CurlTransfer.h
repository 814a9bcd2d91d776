#pragma once

#include "platform/net/Net.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <optional>

namespace qs::net {

// What every easy handle of ours has, the catalogue's and the downloads': no signals (the
// requests run on worker threads), http and https only (never a local file or another
// protocol, not even after a redirect), and certificates and proxies as the environment names
// them (useEnvironment).
void setCommonOptions(CURL *easy);

// One header line taken apart: the name as sent, the value without blanks around it.
struct HeaderField
{
    QByteArray name;
    QByteArray value;
};

// "Name: value" -> its name and value; nothing for a line without a name before a ":".
std::optional<HeaderField> headerField(const QByteArray &line);

// The values of header `name` (any case) as curl keeps them, in the order they came, without
// blanks around them: of the response that came last (while a response's headers arrive, of
// that one; after a followed redirect, of the response it led to). An interim (1xx) response,
// a proxy's answer to CONNECT and a chunked body's trailers do not count. Empty when the
// response sent none.
QList<QByteArray> headerValues(CURL *easy, const char *name);

// The curl side of one request: its callbacks, pointed at this object, and curl's error text.
// A subclass takes the header lines and body bytes as they arrive.
class CurlTransfer
{
public:
    CurlTransfer() = default;
    virtual ~CurlTransfer() = default;
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    // The response status of the handle's last request; 0 before one came.
    static long responseCode(CURL *easy);
    // True once the handle has connected for its request.
    static bool connected(CURL *easy);
    // The body length the response announced; -1 when none.
    static qint64 announcedLength(CURL *easy);
    // The errno of the last socket failure; 0 when none.
    static long osErrno(CURL *easy);

protected:
    // Points the handle's header and body callbacks and its error buffer at this transfer;
    // with `ticks`, also curl's progress calls (which it makes while no data arrives too).
    void attach(CURL *easy, bool ticks);
    // Forgets the error text of an earlier request.
    void clearErrorText() { m_errorText[0] = '\0'; }
    // curl's text for a failed request: the detail it gave, else its text for `code`.
    QString errorText(CURLcode code) const;
    // A failed request as a Failure of its kind (kindOfCurlCode) with errorText().
    Failure curlFailure(CURLcode code, bool connected) const;

    // The raw header line, line end included; returns `size` to go on, anything else to stop.
    virtual size_t onHeaderLine(const char *data, size_t size) = 0;
    virtual size_t onBodyBytes(const char *data, size_t size) = 0;
    // Non-zero stops the request.
    virtual int onTick() { return 0; }

private:
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t bodyCallback(char *data, size_t size, size_t count, void *self);
    static int tickCallback(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    char m_errorText[CURL_ERROR_SIZE] = {};
};

} // namespace qs::net
