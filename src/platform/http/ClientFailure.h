#pragma once

#include "platform/http/RequestError.h"

#include <QString>

#include <curl/curl.h>

namespace qs::http {

// The texts the catalogue client fails with where no status line or socket error speaks.
QString closedGracefullyText(); // "Connection Closed Gracefully."
QString maxLineLengthText();    // "Max line length exceeded."
QString tooLargeText();         // "Response too large"
QString abortedText();          // "Operation aborted."

// What a request curl ended with `code` is told as: a socket error's message (of `osError`, the
// errno curl saw), one of the texts above, else curl's own text `curlText`. `headersDone`: the
// reply's headers had all arrived.
QString failureText(CURLcode code, long osError, bool headersDone, const QString &curlText);

// Why a request curl ended with `code` failed, where a person can do something about it.
// `reading`: the request had connected and was waiting for the reply.
Cause failureCause(CURLcode code, long osError, bool reading);

} // namespace qs::http
