#include "install/BatchProgress.h"

#include <algorithm>
#include <cmath>

namespace qs::progress {

double batchFraction(const download::Progress &progress)
{
    if (progress.fileCount <= 0)
        return 0;
    double done = std::min(progress.filesDone, progress.fileCount);
    if (progress.inFlight.size() <= 1 && progress.total > 0 && done < progress.fileCount)
        done += std::clamp(double(progress.received) / double(progress.total), 0.0, 1.0);
    return std::clamp(done / progress.fileCount, 0.0, 1.0);
}

std::optional<qint64> secondsLeft(double fraction, qint64 elapsedMs)
{
    if (fraction < 0.01 || elapsedMs < 2000)
        return std::nullopt;
    if (fraction >= 1)
        return 0;
    return qint64(double(elapsedMs) * (1 - fraction) / fraction / 1000 + 0.5);
}

std::optional<qint64> TimeLeft::update(const download::Progress &progress, qint64 elapsedMs)
{
    // The rate is sampled at most four times a second; its weight in the average grows with
    // the time it covers, so that the last few seconds count most.
    constexpr qint64 kSampleMs = 250;
    constexpr double kSmoothingMs = 4000;
    const qint64 bytes = progress.batchReceived;
    if (m_sampledMs < 0 || bytes < m_sampledBytes) {
        m_sampledMs = elapsedMs;
        m_sampledBytes = bytes;
    } else if (elapsedMs - m_sampledMs >= kSampleMs) {
        const double span = double(elapsedMs - m_sampledMs);
        const double recent = double(bytes - m_sampledBytes) / span;
        if (m_firstDataMs < 0 && bytes > 0) {
            // Until the first bytes come (a connection being made), there is no rate to tell.
            m_firstDataMs = elapsedMs;
            m_rate = recent;
        } else if (m_firstDataMs >= 0) {
            const double weight = 1 - std::exp(-span / kSmoothingMs);
            m_rate += weight * (recent - m_rate);
        }
        m_sampledMs = elapsedMs;
        m_sampledBytes = bytes;
    }
    if (progress.batchTotal <= 0 || progress.batchReceived > progress.batchTotal)
        return secondsLeft(batchFraction(progress), elapsedMs);
    if (progress.batchReceived >= progress.batchTotal && progress.filesDone >= progress.fileCount)
        return 0;
    if (m_firstDataMs < 0 || elapsedMs - m_firstDataMs < 2000 || m_rate <= 0)
        return std::nullopt;
    const double left = double(progress.batchTotal - progress.batchReceived) / m_rate / 1000;
    return qint64(std::min(left, 360000.0) + 0.5);
}

QString durationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString elideKeepingExtension(const QString &name, const std::function<bool(const QString &)> &fits,
                              const QString &ellipsis)
{
    if (fits(name))
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot or a long tail is no extension worth keeping.
    const QString extension = dot > 0 && name.size() - dot <= 8 ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    // The longest stem prefix that fits, found by halving.
    qsizetype low = 0, high = stem.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(stem.left(middle) + ellipsis + extension))
            low = middle;
        else
            high = middle - 1;
    }
    if (low > 0 || fits(ellipsis + extension))
        return stem.left(low) + ellipsis + extension;
    qsizetype keep = name.size() - 1;
    while (keep > 0 && !fits(name.left(keep) + ellipsis))
        --keep;
    return keep > 0 ? name.left(keep) + ellipsis : QString();
}

QString elideKeepingExtension(const QString &name, int maxCharacters, const QString &ellipsis)
{
    return elideKeepingExtension(
        name, [maxCharacters](const QString &text) { return text.size() <= maxCharacters; },
        ellipsis);
}

} // namespace qs::progress
