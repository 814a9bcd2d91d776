// A packwiz pack in the window: its files in the grid, the pack named in the status bar.
#include "window_support.h"

#include "app/uMain.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QStatusBar>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class PackwizWindowTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    std::unique_ptr<TfrmQuarrystone> m_window =
        test::makeWindow(m_dialogs, tempPath(), m_server.url("/pack/pack.toml"));
};

TEST_F(PackwizWindowTest, ThePacksFilesFillTheGridAndTheStatusBarNamesThePack)
{
    const QByteArray lantern = "name = \"Lantern Lights\"\nfilename = \"lantern-1.2.jar\"\n"
                               "[download]\nurl = \"http://example.invalid/l.jar\"\n"
                               "hash-format = \"sha1\"\nhash = \"" +
                               QByteArray(40, '1') +
                               "\"\n[option]\noptional = true\n"
                               "description = \"Soft lights\"\n";
    const QByteArray index = "[[files]]\nfile = \"mods/lantern.pw.toml\"\nmetafile = true\n"
                             "hash = \"" +
                             sha256(lantern) +
                             "\"\n\n[[files]]\nfile = \"config/quarry.toml\"\nhash = \"" +
                             sha256("a = 1\n") + "\"\n";
    const QByteArray pack = "name = \"Lantern Valley\"\nversion = \"1.2\"\n"
                            "pack-format = \"packwiz:1.1.0\"\n[index]\nfile = \"index.toml\"\n"
                            "hash-format = \"sha256\"\nhash = \"" +
                            sha256(index) + "\"\n";
    m_server.route("/pack/pack.toml", Reply::ok(pack));
    m_server.route("/pack/index.toml", Reply::ok(index));
    m_server.route("/pack/mods/lantern.pw.toml", Reply::ok(lantern));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());

    QTableWidget &grid = *m_window->modGrid();
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.item(0, 0)->text(), "Lantern Lights");
    EXPECT_EQ(grid.item(0, 2)->text(), "lantern-1.2.jar");
    EXPECT_EQ(grid.item(0, 3)->text(), "Mod");
    EXPECT_EQ(grid.item(0, 4)->text(), "Soft lights");
    EXPECT_EQ(grid.item(1, 2)->text(), "quarry.toml");
    EXPECT_EQ(grid.item(1, 3)->text(), "Config");
    EXPECT_EQ(m_window->statusBarWidget()->currentMessage(), "Pack: Lantern Valley 1.2");
}
