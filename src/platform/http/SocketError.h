#pragma once

#include <QString>

namespace qs::http {

// The numbers the catalogue client reports its connection errors with: the Windows sockets
// numbers, whatever the system underneath, so that a message means the same on every platform.
enum SocketErrorNumber : int
{
    kHostNotFound = 11001,
    kConnectionRefused = 10061,
    kConnectionTimedOut = 10060,
    kNetworkUnreachable = 10051,
    kConnectionReset = 10054,
};

// The text of a Windows sockets error number (10004 to 10066, and 11001); empty for others.
QString socketErrorText(int number);

// "Socket Error # <number>", CR LF, then the number's text (an empty line when it has none).
QString socketErrorMessage(int number);

// The Windows sockets number for a system errno value; 0 when there is no counterpart.
int socketErrorFromErrno(int error);

} // namespace qs::http
