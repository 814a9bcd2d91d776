// The window and the command line start a run alike: the same options from the same settings
// file, whether or not there is one yet.
#include "app/uMain.h"
#include "cli/Arguments.h"
#include "cli/InstallCommand.h"
#include "platform/cache/FileCache.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "window_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>

#include <functional>
#include <tuple>
#include <variant>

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

// What an install's options hold, but the choices and the accepted catalogue.
auto held(const InstallOptions &o)
{
    return std::make_tuple(o.dryRun, o.force, o.noRemove, o.retries, o.jobs, o.checks,
                           qint64(o.timeout.count()), o.waitForLock, o.allowEmpty,
                           o.confirmedRemoval, o.side, o.allOptional, o.catalogueUrl, o.rateLimit,
                           o.cacheFolder, o.cacheMaxBytes, o.signedCatalogue, o.offline);
}

// Each of install's options reaches the install's options, and nothing else changes with it.
TEST_F(FrontEndsTest, EachInstallOptionReachesTheInstallsOptions)
{
    const QString file = tempPath(QStringLiteral("Settings.ini"));
    const auto options = [&](const char *line) {
        const cli::Command parsed =
            cli::parseArguments(QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts));
        return cli::installOptions(std::get<cli::InstallArguments>(parsed), file);
    };
    const InstallOptions plain = options("install");
    const struct
    {
        const char *line;
        std::function<void(InstallOptions &)> change;
    } cases[] = {
        {"install --dry-run", [](InstallOptions &o) { o.dryRun = true; }},
        {"install --force", [](InstallOptions &o) { o.force = true; }},
        {"install --no-remove", [](InstallOptions &o) { o.noRemove = true; }},
        {"install --retries 0", [](InstallOptions &o) { o.retries = 0; }},
        {"install --jobs 5", [](InstallOptions &o) { o.jobs = 5; }},
        {"install --checks 9", [](InstallOptions &o) { o.checks = 9; }},
        {"install --timeout 30", [](InstallOptions &o) { o.timeout = std::chrono::seconds(30); }},
        {"install --wait", [](InstallOptions &o) { o.waitForLock = true; }},
        {"install --allow-empty", [](InstallOptions &o) { o.allowEmpty = true; }},
        {"install --yes", [](InstallOptions &o) { o.confirmedRemoval = true; }},
        {"install --side server", [](InstallOptions &o) { o.side = Side::Server; }},
        {"install --no-optional", [](InstallOptions &o) { o.allOptional = false; }},
        {"install --catalogue http://h/m.xml",
         [](InstallOptions &o) { o.catalogueUrl = QStringLiteral("http://h/m.xml"); }},
        {"install --limit-rate 2K", [](InstallOptions &o) { o.rateLimit = 2048; }},
        {"install --offline", [](InstallOptions &o) { o.offline = true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        InstallOptions expected = plain;
        c.change(expected);
        EXPECT_NE(held(expected), held(plain));
        EXPECT_EQ(held(options(c.line)), held(expected));
    }

    // A pinned key's catalogue: its entries must declare their bounds, and it is remembered.
    const AcceptedCatalogue accepted{QStringLiteral("0123456789ABCDEF"), QStringLiteral("pack"), 7,
                                     QString(64, u'a'), QString()};
    const InstallOptions signedOptions =
        cli::installOptions(cli::InstallArguments{}, file, accepted);
    EXPECT_TRUE(signedOptions.signedCatalogue);
    EXPECT_EQ(signedOptions.accepted, accepted);
    EXPECT_FALSE(plain.signedCatalogue);
    EXPECT_EQ(plain.accepted, std::nullopt);
}

// A player's first start, with no settings file yet: downloads are noted in the file cache and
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
    // The cache knows the file by the place it was installed to: no second copy is made.
    EXPECT_TRUE(cache::FileCache(files, cache::kDefaultMaxBytes).holds(sha256));
    EXPECT_FALSE(QFileInfo::exists(files + "/sha256/" + sha256.left(2) + u'/' + sha256));
    EXPECT_EQ(test::entries(files + QStringLiteral("/catalogues")).size(), 1);
}
