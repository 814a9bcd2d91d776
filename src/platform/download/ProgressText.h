#pragma once

#include "platform/download/DownloadTypes.h"

#include <QLocale>
#include <QString>

// The texts of the progress window, built from a Progress. Numbers use ASCII digits, two
// decimals and the locale's decimal separator, with no group separators.
namespace qs::download {

// "512 bytes", "1.50 Kb", "3.00 Mb": decimal units (1000, 1000000).
QString formatSize(qint64 bytes, const QLocale &locale = QLocale());
// "999 bytes/sec", "812.34 Kb/sec", "1.20 Mb/sec"; below 1000 the whole number, cut.
QString formatRate(double bytesPerSecond, const QLocale &locale = QLocale());

// "999 bytes", "1.50 kB", "2.00 MB", "1.20 GB": decimal units, always "." and two decimals, as the
// command line tells sizes.
QString formatBytes(double bytes);
// "cap 2.10 MB/s": the batch's rate limit, told after the rate by the window and the command line.
QString rateCapText(qint64 bytesPerSecond);

// "File : 2 of 5: name from host:port"; a batch of one item has no "1 of 1:".
QString fileLine(const Progress &progress);
// "Progress : 1.50 Mb of 3.00 Mb"; without " of ..." when no length was announced.
QString progressLine(const Progress &progress, const QLocale &locale = QLocale());
// "Transfer rate : 812.34 Kb/sec", the average since the file started; with a rate limit
// (bytes per second, 0 for none) " (cap 2.10 MB/s)" follows.
QString rateLine(const Progress &progress, const QLocale &locale = QLocale(), qint64 rateCap = 0);

} // namespace qs::download
