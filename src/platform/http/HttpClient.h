#pragma once

#include <QString>
#include <memory>

namespace qs::http {

// The catalogue's HTTP client: one connection kept for the run, an in-memory cookie store,
// and the exact request the catalogue server expects.
class HttpClient
{
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // GETs url and returns the body decoded to text. Throws Error with the text a person is
    // shown (the status line, "Socket Error # ...", "Read timed out.", ...). One call at a
    // time; it may run on any thread.
    QString get(const QString &url);

    // Safe from any thread: makes a running get() fail promptly.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qs::http
