#pragma once

#include "platform/net/Net.h"

#include <QSet>
#include <QString>

namespace qs::download {

// Hosts that could not be reached even after the retries of one file: the next file is not
// made to wait for them again. With a mirror down, a pack of hundreds of files would otherwise
// spend minutes per file before it fails.
class UnreachableHosts
{
public:
    // Remembers the host when the failure says it could not be reached.
    void note(const net::Failure &failure, const QString &host);
    // True when the failure says the host could not be reached and it was so before.
    bool known(const net::Failure &failure, const QString &host) const;

private:
    QSet<QString> m_hosts;
};

} // namespace qs::download
