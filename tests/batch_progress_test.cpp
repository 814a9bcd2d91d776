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
