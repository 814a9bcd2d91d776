#pragma once

#include <QString>
#include <QtGlobal>

// The progress texts both front ends show alike. Each front end's own lines are its own: the
// window's in app/ProgressLines.h, the command line's in cli/ProgressReporter.h.
namespace qs {

// "999 bytes", "1.50 kB", "2.00 MB", "1.20 GB": decimal units, always "." and two decimals, as the
// command line tells sizes.
QString formatBytes(double bytes);
// "cap 2.10 MB/s": the batch's rate limit, told after the rate by the window and the command line.
QString rateCapText(qint64 bytesPerSecond);

} // namespace qs
