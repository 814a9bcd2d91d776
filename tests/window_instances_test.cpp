#include "window_support.h"

#include "app/uMain.h"
#include "install/InstanceRecord.h"
#include "run/InstanceFinder.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

const QByteArray kOneMod = test::catalogueXml(
    {{"Alpha", "Mod", "1.0", "First mod", "alpha.jar", "http://example.invalid/alpha.jar"}});
const QByteArray kOtherMod = test::catalogueXml(
    {{"Beta", "Mod", "2.0", "Other mod", "beta.jar", "http://example.invalid/beta.jar"}});

// Records an install into `game` from `address`, as the newest of two.
void rememberPack(const QString &game, const QString &address)
{
    InstanceRecord record;
    record.addGeneration(
        {QStringLiteral("2026-12-01T10:00:00Z"), QStringLiteral("http://127.0.0.1:9/older.xml")});
    record.addGeneration({QStringLiteral("2026-12-02T10:00:00Z"), address});
    ASSERT_EQ(record.save(game), QString());
}

quint16 closedPort()
{
    LoopbackServer gone;
    return gone.port();
}

} // namespace

// A player's first start: no settings file, and a launcher that made an instance in the home
// folder.
class WindowInstances : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;

    // A Prism Launcher instance, its game folder ".minecraft" beside its instance.cfg.
    QString makePrismInstance(const QString &folder, const QByteArray &name)
    {
        const QString root =
            tempPath(QStringLiteral("home/.local/share/PrismLauncher/instances/") + folder);
        EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/.minecraft")));
        QFile cfg(root + QStringLiteral("/instance.cfg"));
        EXPECT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("[General]\nname=" + name + "\n");
        return root + QStringLiteral("/.minecraft");
    }

    std::unique_ptr<TfrmQuarrystone> open()
    {
        WindowSetup setup;
        setup.dialogs = &m_dialogs;
        setup.executableFolder = tempPath();
        setup.executablePath = tempPath(QStringLiteral("QUARRYSTONE.EXE"));
        setup.configHome = tempPath(QStringLiteral("config-home"));
        setup.homeFolder = tempPath(QStringLiteral("home"));
        setup.builtInCatalogueUrl =
            QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort());
        return std::make_unique<TfrmQuarrystone>(setup);
    }
};

TEST_F(WindowInstances, AFirstStartOffersTheInstancesFoundAndLoadsOnceTheAddressIsSet)
{
    const QString game = makePrismInstance(QStringLiteral("survival"), "Survival Plus");
    m_server.route("/mods.xml", Reply::ok(kOneMod, "application/xml"));
    m_dialogs.instanceAnswers = {game};
    m_dialogs.addressAnswers = {m_server.url("/mods.xml")};

    m_dialogs.instanceAnswers.prepend(std::nullopt); // the offer at start is cancelled first
    auto window = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dialogs.instanceLists.isEmpty(); }, 20000));
    // The empty grid tells what to do; the commands that cannot act yet say why.
    EXPECT_EQ(window->gridHint(), "Next: pick your Minecraft instance (Ctrl+O), then set the "
                                  "pack's address (Ctrl+L).");
    QAction *download = window->findChild<QAction *>("mnuFileDownloadMods");
    QAction *undo = window->findChild<QAction *>("mnuFileUndo");
    EXPECT_FALSE(download->isEnabled());
    EXPECT_EQ(download->toolTip(), "Download Mods: pick your Minecraft instance first (Ctrl+O)");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Undo Last Update: pick your Minecraft instance first (Ctrl+O)");

    window->tbtnBrowseFolderClick();
    ASSERT_EQ(m_dialogs.instanceLists.size(), 2);
    EXPECT_EQ(m_dialogs.instanceLists[0].title, "Find Minecraft Instance");
    ASSERT_EQ(m_dialogs.instanceLists[0].instances.size(), 1);
    const FoundInstance &found = m_dialogs.instanceLists[0].instances[0];
    EXPECT_EQ(found.name, "Survival Plus");
    EXPECT_EQ(found.launcher, LauncherKind::Prism);
    EXPECT_EQ(found.path, game);
    EXPECT_EQ(window->instanceFolder(), game);
    EXPECT_TRUE(m_dialogs.pickerStarts.isEmpty()); // an instance listed needs no folder picker
    EXPECT_EQ(window->gridHint(), "Next: set the pack's address (Ctrl+L).");
    EXPECT_EQ(download->toolTip(), "Download Mods: load the pack's mods first (F5)");
    EXPECT_EQ(undo->toolTip(), "Undo Last Update: no update of this instance is recorded yet");

    QSignalSpy fetched(window.get(), &TfrmQuarrystone::fetchFinished);
    window->mnuFileCatalogueAddressClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.count() > 0; }, 20000));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    ASSERT_TRUE(window->modList());
    ASSERT_EQ(window->modGrid()->rowCount(), 1);
    EXPECT_EQ(window->modGrid()->item(0, 0)->text(), "Alpha");
    EXPECT_EQ(window->gridHint(), "");
    // What an install would do, planned off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->statusBarWidget()->currentMessage().contains("Download Mods"); },
        20000));
    EXPECT_EQ(window->statusBarWidget()->currentMessage(), "Download Mods: 1 new.");
    EXPECT_TRUE(download->isEnabled());
    EXPECT_EQ(download->toolTip(), "Download Mods");

    // A filter that hides every row says so.
    auto *filter = window->findChild<QLineEdit *>("edtFilter");
    filter->setText(" zzz ");
    EXPECT_EQ(window->gridHint(), "No mod matches \"zzz\".");
    filter->setText("alp");
    EXPECT_EQ(window->gridHint(), "");

    // After the batch, what an install would have done is no longer told as to come.
    QSignalSpy done(window.get(), &TfrmQuarrystone::batchFinished);
    window->tbtnDownloadModsClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
    EXPECT_FALSE(window->statusBarWidget()->currentMessage().contains("Download Mods:"))
        << window->statusBarWidget()->currentMessage().toStdString();
}

TEST_F(WindowInstances, OtherFolderOpensTheFolderPickerAndCancelChangesNothing)
{
    makePrismInstance(QStringLiteral("survival"), "Survival Plus");
    const QString elsewhere = tempPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    m_dialogs.instanceAnswers = {std::nullopt, QString()};
    m_dialogs.pickerAnswers = {elsewhere};

    auto window = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dialogs.instanceLists.isEmpty(); }, 20000));
    EXPECT_TRUE(window->instanceFolder().isEmpty()); // cancelled at start
    EXPECT_TRUE(m_dialogs.pickerStarts.isEmpty());

    window->tbtnBrowseFolderClick(); // "Other folder..."
    EXPECT_EQ(m_dialogs.instanceLists.size(), 2);
    EXPECT_EQ(m_dialogs.pickerStarts.size(), 1);
    EXPECT_EQ(window->instanceFolder(), elsewhere);
}

TEST_F(WindowInstances, WithNoInstanceFoundTheFolderPickerOpensAsBefore)
{
    const QString elsewhere = tempPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    m_dialogs.pickerAnswers = {elsewhere};
    auto window = open();
    window->tbtnBrowseFolderClick();
    EXPECT_TRUE(m_dialogs.instanceLists.isEmpty());
    EXPECT_EQ(m_dialogs.pickerStarts.size(), 1);
    EXPECT_EQ(window->instanceFolder(), elsewhere);
}

TEST_F(WindowInstances, TheAddressFollowsTheInstanceAndItsPackLoadsWithoutAsking)
{
    m_server.route("/a.xml", Reply::ok(kOneMod, "application/xml"));
    m_server.route("/b.xml", Reply::ok(kOtherMod, "application/xml"));
    const QString first = makePrismInstance(QStringLiteral("a"), "Apple");
    const QString second = makePrismInstance(QStringLiteral("b"), "Birch");
    const QString none = makePrismInstance(QStringLiteral("c"), "Cedar"); // remembers nothing
    rememberPack(first, m_server.url("/a.xml"));
    rememberPack(second, m_server.url("/b.xml"));
    const auto rowTitle = [](TfrmQuarrystone &window) {
        QTableWidget *grid = window.modGrid();
        return grid->rowCount() == 1 && grid->item(0, 0) ? grid->item(0, 0)->text() : QString();
    };
    {
        m_dialogs.instanceAnswers = {first, second, none};
        auto window = open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowTitle(*window) == "Alpha"; }, 20000));
        EXPECT_EQ(window->catalogueAddress(), m_server.url("/a.xml"));
        ASSERT_EQ(m_dialogs.instanceLists.size(), 1);
        EXPECT_EQ(m_dialogs.instanceLists[0].instances.size(), 3);

        window->tbtnBrowseFolderClick();
        EXPECT_EQ(window->catalogueAddress(), m_server.url("/b.xml"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowTitle(*window) == "Beta"; }, 20000));

        // An instance with no pack of its own keeps the address in use.
        window->tbtnBrowseFolderClick();
        EXPECT_EQ(window->instanceFolder(), none);
        EXPECT_EQ(window->catalogueAddress(), m_server.url("/b.xml"));
        EXPECT_FALSE(window->isFetching());

        m_dialogs.instanceAnswers = {second};
        window->tbtnBrowseFolderClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFetching(); }, 20000));
        EXPECT_TRUE(m_dialogs.errors.isEmpty());
    }
    // The next start loads the instance's pack by itself.
    m_server.route("/b.xml", Reply::ok(kOneMod, "application/xml"));
    auto window = open();
    EXPECT_EQ(window->instanceFolder(), second);
    EXPECT_EQ(window->catalogueAddress(), m_server.url("/b.xml"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowTitle(*window) == "Alpha"; }, 20000));
    EXPECT_EQ(m_dialogs.instanceLists.size(), 4); // not offered again: there is an instance
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}
