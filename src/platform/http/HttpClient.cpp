#include "platform/http/HttpClient.h"

#include "platform/Error.h"

namespace qs::http {

// Placeholder implementation; the fetch work replaces it.
struct HttpClient::Impl
{
};

HttpClient::HttpClient() : m_impl(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

QString HttpClient::get(const QString &)
{
    throw Error(QStringLiteral("Not implemented"));
}

void HttpClient::abort() {}

} // namespace qs::http
