#include "platform/download/UnreachableHosts.h"

namespace qs::download {

void UnreachableHosts::note(const net::Failure &failure, const QString &host)
{
    if (failure.kind == net::ErrorKind::Connect || failure.kind == net::ErrorKind::Timeout)
        m_hosts.insert(host);
}

bool UnreachableHosts::known(const net::Failure &failure, const QString &host) const
{
    return (failure.kind == net::ErrorKind::Connect || failure.kind == net::ErrorKind::Timeout) &&
           m_hosts.contains(host);
}

} // namespace qs::download
