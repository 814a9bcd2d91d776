#include "install/BatchProgress.h"

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::progress;

TEST(BatchProgress, FractionCountsEndedFilesAndTheOneDownloading)
{
    download::Progress progress;
    EXPECT_EQ(batchFraction(progress), 0);
    progress.fileCount = 4;
    progress.filesDone = 1;
    EXPECT_DOUBLE_EQ(batchFraction(progress), 0.25);
    progress.received = 50;
    progress.total = 100;
    EXPECT_DOUBLE_EQ(batchFraction(progress), 0.375);
    // With several files in flight one file's share says nothing about the batch.
    progress.inFlight = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_DOUBLE_EQ(batchFraction(progress), 0.25);
    progress.filesDone = 4;
    EXPECT_DOUBLE_EQ(batchFraction(progress), 1);
}

TEST(BatchProgress, TimeLeftOnceItCanBeTold)
{
    const struct
    {
        double fraction;
        qint64 elapsedMs;
        std::optional<qint64> left;
    } cases[] = {
        {0.5, 1999, std::nullopt}, {0.005, 60000, std::nullopt},
        {0.5, 10000, 10},          {0.25, 10000, 30},
        {1.0, 10000, 0},           {0.01, 2000, 198},
    };
    for (const auto &c : cases)
        EXPECT_EQ(secondsLeft(c.fraction, c.elapsedMs), c.left) << c.fraction << " " << c.elapsedMs;
}

TEST(BatchProgress, DurationText)
{
    EXPECT_EQ(durationText(0), "0:00");
    EXPECT_EQ(durationText(42), "0:42");
    EXPECT_EQ(durationText(725), "12:05");
    EXPECT_EQ(durationText(3723), "1:02:03");
}

TEST(BatchProgress, NamesAreCutAtTheEndKeepingTheExtension)
{
    const QString name = QStringLiteral("big-biomes-forge-1.20.1.jar");
    const struct
    {
        int width;
        QString shown;
    } cases[] = {
        {100, name},
        {27, name},
        {26, QStringLiteral("big-biomes-forge-1.20\u2026.jar")},
        {8, QStringLiteral("big\u2026.jar")},
        {5, QStringLiteral("\u2026.jar")},
        {4, QStringLiteral("big\u2026")},
        {1, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(elideKeepingExtension(name, c.width), c.shown) << c.width;
    // No extension to keep: cut at the end.
    EXPECT_EQ(elideKeepingExtension(QStringLiteral("abcdefghij"), 6, QStringLiteral("...")),
              "abc...");
}

namespace {

// Plays a batch through the estimator in steps of 50 ms, as the progress window sees it:
// `rate(ms)` gives the bytes per second at each moment. Returns the estimate and the true
// seconds left (at the rate that follows) once `share` of the bytes have come.
struct Estimate
{
    qint64 told;
    double truth;
};

Estimate playUntil(double share, qint64 total, int files, const std::function<double(qint64)> &rate)
{
    TimeLeft timeLeft;
    download::Progress progress;
    progress.fileCount = files;
    progress.batchTotal = total;
    double received = 0;
    std::optional<qint64> told;
    qint64 ms = 0;
    for (; received < share * double(total); ms += 50) {
        received += rate(ms) * 0.05;
        progress.batchReceived = qint64(received);
        // Files end in order, the first ones small: a count of files done says little.
        progress.filesDone = int(std::sqrt(received / double(total)) * files);
        told = timeLeft.update(progress, ms);
    }
    double truth = 0;
    for (double left = double(total) - received; left > 0; ms += 50) {
        left -= rate(ms) * 0.05;
        truth += 0.05;
    }
    return {told.value_or(-1), truth};
}

} // namespace

// The time left comes from the bytes still to come over the recent rate: within 20 % once a
// third of a steady transfer is done, whatever the start cost and however the files divide it.
TEST(BatchProgress, TimeLeftFollowsTheRecentRate)
{
    const struct
    {
        const char *name;
        double share;
        std::function<double(qint64)> rate;
    } cases[] = {
        {"steady", 1.0 / 3, [](qint64) { return 302'000.0; }},
        {"five seconds to connect, then steady", 1.0 / 3,
         [](qint64 ms) { return ms < 5000 ? 0.0 : 302'000.0; }},
        {"fast at first, then a third as fast", 0.8,
         [](qint64 ms) { return ms < 20'000 ? 900'000.0 : 300'000.0; }},
        {"uneven from moment to moment", 1.0 / 3,
         [](qint64 ms) { return ms / 50 % 4 == 0 ? 1'000'000.0 : 100'000.0; }},
    };
    for (const auto &c : cases) {
        const Estimate e = playUntil(c.share, 30'500'000, 40, c.rate);
        EXPECT_NEAR(double(e.told), e.truth, 0.2 * e.truth) << c.name;
    }
}

TEST(BatchProgress, TimeLeftWaitsForDataAndEndsAtZero)
{
    TimeLeft timeLeft;
    download::Progress progress;
    progress.fileCount = 2;
    progress.batchTotal = 1'000'000;
    EXPECT_EQ(timeLeft.update(progress, 0), std::nullopt);
    EXPECT_EQ(timeLeft.update(progress, 3000), std::nullopt); // connecting: no rate yet
    progress.batchReceived = 100'000;
    EXPECT_EQ(timeLeft.update(progress, 4000), std::nullopt); // data, but only just
    progress.batchReceived = 1'000'000;
    progress.filesDone = 2;
    EXPECT_EQ(timeLeft.update(progress, 4500), 0);

    // Without a known size, the share of files done at the pace so far.
    TimeLeft unknown;
    download::Progress files;
    files.fileCount = 4;
    files.filesDone = 2;
    EXPECT_EQ(unknown.update(files, 10'000), 10);
}
