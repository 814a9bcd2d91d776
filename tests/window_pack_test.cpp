// Packs from elsewhere in the window: File > Open Pack File... loads a Modrinth pack from a
// file into the grid and the status bar, Download Mods installs it, and a CurseForge modpack
// is refused in the error box.
#include "window_support.h"

#include "app/uMain.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/Zip.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

class WindowPackTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    QString m_instance = tempPath("instance");
    std::unique_ptr<TfrmQuarrystone> m_window = test::makeWindow(m_dialogs, tempPath());

    QString packFile(const QByteArray &bytes)
    {
        const QString path = tempPath("pack.mrpack");
        test::writeFile(path, bytes);
        return path;
    }

    QByteArray modrinthPack()
    {
        const QByteArray mod = "lantern bytes";
        m_server.route("/lantern-1.2.jar", Reply::ok(mod));
        const QJsonObject file{
            {"path", "mods/lantern-1.2.jar"},
            {"hashes",
             QJsonObject{
                 {"sha1", QString::fromLatin1(
                              QCryptographicHash::hash(mod, QCryptographicHash::Sha1).toHex())},
                 {"sha512",
                  QString::fromLatin1(
                      QCryptographicHash::hash(mod, QCryptographicHash::Sha512).toHex())}}},
            {"downloads", QJsonArray{m_server.url("/lantern-1.2.jar")}},
            {"fileSize", mod.size()},
        };
        const QJsonObject index{{"formatVersion", 1},
                                {"game", "minecraft"},
                                {"versionId", "2.0.0"},
                                {"name", "Lantern Valley"},
                                {"files", QJsonArray{file}}};
        return test::zipOf({{"modrinth.index.json", QJsonDocument(index).toJson()}});
    }

    bool openPack(const QString &path)
    {
        m_dialogs.packFileAnswers = {path};
        QSignalSpy done(m_window.get(), &TfrmQuarrystone::fetchFinished);
        m_window->mnuFileOpenPackFileClick();
        return done.count() > 0 || done.wait(20000);
    }

    QTableWidget *grid() const { return m_window->findChild<QTableWidget *>(); }
    QString status() const { return m_window->findChild<QStatusBar *>()->currentMessage(); }
};

TEST_F(WindowPackTest, APackFileShowsItsEntriesAndNameAndInstalls)
{
    ASSERT_TRUE(openPack(packFile(modrinthPack())));
    ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    EXPECT_EQ(m_dialogs.packFileTitles, QStringList{"Open Pack File"});
    ASSERT_EQ(grid()->rowCount(), 1);
    bool shown = false;
    for (int column = 0; column < grid()->columnCount(); ++column)
        shown = shown ||
                (grid()->item(0, column) && grid()->item(0, column)->text() == "lantern-1.2.jar");
    EXPECT_TRUE(shown) << "the file name in its column";
    EXPECT_TRUE(status().contains("Lantern Valley 2.0.0")) << status().toStdString();

    ASSERT_TRUE(QDir().mkpath(m_instance));
    m_dialogs.pickerAnswers = {m_instance};
    m_window->tbtnBrowseFolderClick();
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    EXPECT_EQ(test::readFile(m_instance + "/mods/lantern-1.2.jar"), "lantern bytes");
}

TEST_F(WindowPackTest, OfflineAPackFileIsReadFromTheFile)
{
    m_window->findChild<QAction *>("mnuFileWorkOffline")->setChecked(true);
    ASSERT_TRUE(openPack(packFile(modrinthPack())));
    ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    EXPECT_EQ(grid()->rowCount(), 1);
    EXPECT_TRUE(status().contains("Lantern Valley 2.0.0")) << status().toStdString();
}

TEST_F(WindowPackTest, ACurseForgeModpackIsRefusedInTheErrorBox)
{
    const QByteArray manifest =
        QJsonDocument(QJsonObject{{"manifestType", "minecraftModpack"}, {"manifestVersion", 1}})
            .toJson();
    ASSERT_TRUE(openPack(packFile(test::zipOf({{"manifest.json", manifest}}))));
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_TRUE(m_dialogs.errors[0].text.contains("CurseForge modpack"));
    EXPECT_TRUE(m_dialogs.errors[0].text.contains("holds no download addresses"))
        << m_dialogs.errors[0].text.toStdString();
}

TEST_F(WindowPackTest, NoFileChosenChangesNothing)
{
    m_window->mnuFileOpenPackFileClick();
    EXPECT_EQ(m_dialogs.packFileTitles.size(), 1);
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

} // namespace
