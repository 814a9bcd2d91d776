#pragma once

#include <QString>

namespace qs {

// The longest URL messages show whole.
inline constexpr qsizetype kShownUrlLength = 100;

// A URL as messages show it. One of at most maxLength characters comes back unchanged. A longer
// one is cut in the middle, "..." standing for what was left out: the start (scheme and host)
// and the end (the file name: the last path segment with any query and fragment) are kept, and
// the result has maxLength characters (one or two fewer where a cut would split a surrogate
// pair). When host and file name do not fit together, the file name keeps up to half of the
// room and the start the rest.
// A maxLength below 5 is taken as 5. Pure: any text is accepted, nothing is checked or decoded.
QString shortenUrl(const QString &url, qsizetype maxLength = kShownUrlLength);

} // namespace qs
