// The window and the command line start a run alike: the same options from the same settings
// file, whether or not there is one yet.
#include "app/uMain.h"
#include "cli/Arguments.h"
#include "cli/InstallCommand.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "window_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>

#include <tuple>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

// What the settings decide of an install's options.
auto settled(const InstallOptions &options)
{
    return std::make_tuple(options.retries, options.jobs, options.rateLimit,
                           qint64(options.timeout.count()), options.cacheFolder,
                           options.cacheMaxBytes);
}

} // namespace

class FrontEndsTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
};

TEST_F(FrontEndsTest, TheWindowAndTheCommandLineBuildTheSameInstallOptions)
{
    const QString cache = tempPath(QStringLiteral("my-cache"));
    const struct
    {
        const char *name;
        std::optional<QByteArray> settings; // none: no settings file at all
    } cases[] = {
        {"no settings file", std::nullopt},
        {"an empty settings file", QByteArray()},
        {"the cache off", QByteArray("[Settings]\nCacheSize=0\n")},
        {"a cache folder of its own", "[Settings]\nCache=" + cache.toUtf8() + "\n"},
        {"every limit set",
         QByteArray("[Settings]\nRateLimit=2M\nTimeout=30\nRetries=5\nJobs=4\nCacheSize=500M\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tempPath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/Settings.ini");
        if (c.settings)
            test::writeFile(file, *c.settings);
        const std::unique_ptr<TfrmQuarrystone> window = test::makeWindow(m_dialogs, folder);
        ASSERT_EQ(window->settingsFile(), file);
        const InstallOptions command = cli::installOptions(cli::InstallArguments{}, file);
        EXPECT_EQ(settled(window->startingInstallOptions()), settled(command));
        EXPECT_EQ(command.cacheMaxBytes > 0, c.settings != QByteArray("[Settings]\nCacheSize=0\n"));
    }
}

// A player's first start, with no settings file yet: downloads are kept in the file cache and
// the catalogue is saved for working offline, as from the command line.
TEST_F(FrontEndsTest, AFirstStartKeepsDownloadsInTheCacheAndSavesTheCatalogue)
{
    LoopbackServer server;
    const QByteArray bytes("lantern bytes");
    server.route("/lantern.jar", Reply::ok(bytes));
    server.route("/mods.xml",
                 Reply::ok(test::catalogueXml({{"lantern.jar", "Mod", "1", "d", "lantern.jar",
                                                server.url("/lantern.jar")}}),
                           "application/xml"));
    const std::unique_ptr<TfrmQuarrystone> window =
        test::makeWindow(m_dialogs, tempPath(), server.url("/mods.xml"));
    ASSERT_FALSE(QFileInfo::exists(window->settingsFile()));
    const QString instance = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(instance));
    m_dialogs.pickerAnswers = {instance};
    window->tbtnBrowseFolderClick();
    ASSERT_TRUE(test::fetchCatalogue(*window));
    QSignalSpy done(window.get(), &TfrmQuarrystone::batchFinished);
    window->tbtnDownloadModsClick();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));

    EXPECT_EQ(test::readFile(instance + QStringLiteral("/mods/lantern.jar")), bytes);
    const QString files = qEnvironmentVariable("XDG_CACHE_HOME") + "/quarrystone/files";
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(test::readFile(files + "/sha256/" + sha256.left(2) + u'/' + sha256), bytes);
    EXPECT_EQ(test::entries(files + QStringLiteral("/catalogues")).size(), 1);
}
