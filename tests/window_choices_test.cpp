#include "window_support.h"

#include "app/uMain.h"
#include "install/InstanceRecord.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace qs;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

// One plain entry, one optional and in, one optional and out that requires a library (named
// in another case, with blanks), the library, optional and out, and one for clients only.
const struct
{
    const char *title, *fileName, *description, *extra;
} kEntries[] = {
    {"Base", "base.jar", "the pack's core", ""},
    {"Shaders", "shaders.zip", "d", "<Optional>on</Optional>"},
    {"Minimap", "minimap.jar", "a map in a corner",
     "<Optional>off</Optional><Requires> lib CORE </Requires>"},
    {"Lib Core", "libcore.jar", "d", "<Optional>off</Optional>"},
    {"Zoom", "zoom.jar", "d", "<Side>client</Side>"},
};

} // namespace

class WindowChoicesTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    test::LoopbackServer m_server;
    QString m_instance = tempPath("instance");
    std::unique_ptr<TfrmQuarrystone> m_window =
        test::makeWindow(m_dialogs, tempPath(), m_server.url("/mods.xml"));

    void SetUp() override
    {
        QList<test::CatalogueEntry> entries;
        for (const auto &e : kEntries) {
            const QString path = QStringLiteral("/") + QLatin1String(e.fileName);
            m_server.route(path, Reply::ok(QByteArray(e.fileName), "application/octet-stream"));
            entries.append(
                {e.title, "Mod", "1", e.description, e.fileName, m_server.url(path), e.extra});
        }
        m_server.route("/mods.xml", Reply::ok(test::catalogueXml(entries), "application/xml"));
    }

    // An instance whose record makes it a server's, with the choices given as JSON.
    void chooseServerInstance(const QByteArray &chosen = "{}")
    {
        test::writeFile(InstanceRecord::filePath(m_instance),
                        R"({"format":1,"files":[],"side":"server","choices":)" + chosen + "}");
        m_dialogs.pickerAnswers = {m_instance};
        m_window->tbtnBrowseFolderClick();
        ASSERT_EQ(m_window->instanceFolder(), m_instance);
    }

    void fetch()
    {
        ASSERT_TRUE(test::fetchCatalogue(*m_window));
        ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    }

    QTableWidget *grid() const { return m_window->modGrid(); }
    QTableWidgetItem *cell(const QString &title, int column = 0) const
    {
        const auto found = grid()->findItems(title, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : grid()->item(found[0]->row(), column);
    }
    // The box of an entry's row: nothing when it has none.
    std::optional<bool> box(const QString &title) const
    {
        const QVariant state = cell(title)->data(Qt::CheckStateRole);
        return state.isValid() ? std::optional(state.toInt() == Qt::Checked) : std::nullopt;
    }
    QString note() const { return m_window->statusBarWidget()->currentMessage(); }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (int row = 0; row < grid()->rowCount(); ++row) {
            if (!grid()->isRowHidden(row))
                titles << grid()->item(row, 0)->text();
        }
        return titles;
    }
};

TEST_F(WindowChoicesTest, BoxesStartAsTheInstallWouldTakeEachEntry)
{
    const struct
    {
        const char *name;
        const char *chosen; // the record's, or no instance
        std::optional<bool> shaders, minimap, libCore;
    } cases[] = {
        {"the catalogue's defaults, no instance", nullptr, true, false, false},
        {"the record's choices, the library of a chosen entry in",
         R"({"shaders":false,"MINIMAP ":true})", false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chosen)
            chooseServerInstance(c.chosen);
        fetch();
        EXPECT_EQ(box("Base"), std::nullopt);
        EXPECT_EQ(box("Zoom"), std::nullopt);
        EXPECT_EQ(box("Shaders"), c.shaders);
        EXPECT_EQ(box("Minimap"), c.minimap);
        EXPECT_EQ(box("Lib Core"), c.libCore);
        // The texts stay as they were.
        EXPECT_EQ(cell("Minimap", 2)->text(), "minimap.jar");
        EXPECT_EQ(grid()->horizontalHeaderItem(0)->text(), "Name");
    }
}

TEST_F(WindowChoicesTest, BoxesChangedStayAsTheyAreWhenTheInstanceIsPicked)
{
    fetch();
    cell("Shaders")->setCheckState(Qt::Unchecked);
    cell("Minimap")->setCheckState(Qt::Checked);
    chooseServerInstance(R"({"shaders":true,"lib core":false})");
    EXPECT_EQ(box("Shaders"), false);
    EXPECT_EQ(box("Minimap"), true);
    EXPECT_EQ(box("Lib Core"), true); // Minimap requires it
}

TEST_F(WindowChoicesTest, OnAServerTheClientsEntriesAreGreyedAndSayWhy)
{
    fetch();
    EXPECT_TRUE(cell("Zoom")->flags() & Qt::ItemIsEnabled); // a client's, as long as no instance
    chooseServerInstance();
    for (int column = 0; column < grid()->columnCount(); ++column) {
        EXPECT_FALSE(cell("Zoom", column)->flags() & Qt::ItemIsEnabled) << column;
        EXPECT_EQ(cell("Zoom", column)->toolTip(), "client only") << column;
        EXPECT_TRUE(cell("Base", column)->flags() & Qt::ItemIsEnabled) << column;
        EXPECT_EQ(cell("Base", column)->toolTip(), "") << column;
    }
}

// What a checked entry requires is checked with it, and stays checked while it is.
TEST_F(WindowChoicesTest, CheckingAnEntryChecksWhatItRequires)
{
    fetch();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    grid()->setCurrentItem(cell("Minimap"));
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(box("Minimap"), true);
    EXPECT_EQ(box("Lib Core"), true);
    EXPECT_EQ(note(), "Also chosen: Lib Core (required by Minimap).");

    cell("Lib Core")->setCheckState(Qt::Unchecked);
    EXPECT_EQ(box("Lib Core"), true);
    EXPECT_EQ(note(), "Lib Core stays: Minimap requires it.");

    // Without Minimap, the library may go too.
    cell("Minimap")->setCheckState(Qt::Unchecked);
    cell("Lib Core")->setCheckState(Qt::Unchecked);
    EXPECT_EQ(box("Lib Core"), false);
}

TEST_F(WindowChoicesTest, TheFilterNarrowsTheRowsByTitleFileNameOrDescription)
{
    fetch();
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    auto *filter = m_window->findChild<QLineEdit *>("edtFilter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->placeholderText(), "Filter");
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(filter->hasFocus());

    const struct
    {
        const char *typed;
        QStringList shown;
    } cases[] = {
        {"LIB", {"Lib Core"}},   // a title, case ignored
        {".zip", {"Shaders"}},   // a file name
        {"corner", {"Minimap"}}, // a description
        {" map ", {"Minimap"}},  // blanks around it left out
        {"nowhere", {}},         //
        {"", {"Base", "Shaders", "Minimap", "Lib Core", "Zoom"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        filter->clear();
        QTest::keyClicks(filter, QString::fromUtf8(c.typed));
        EXPECT_EQ(shownTitles(), c.shown);
    }

    // A sort keeps the filter; Escape empties it.
    QTest::keyClicks(filter, "o");
    emit grid()->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(shownTitles(), QStringList({"Base", "Lib Core", "Minimap", "Zoom"}));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_EQ(filter->text(), "");
    EXPECT_EQ(shownTitles().size(), 5);
}

// The boxes changed go with the batch: the record keeps them, and what is out is not fetched.
TEST_F(WindowChoicesTest, DownloadModsInstallsAndRemembersTheChoices)
{
    ASSERT_TRUE(QFile(tempPath("Settings.ini")).open(QIODevice::WriteOnly));
    chooseServerInstance();
    fetch();
    cell("Minimap")->setCheckState(Qt::Checked);
    cell("Shaders")->setCheckState(Qt::Unchecked);
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));

    const PackChoices choices = InstanceRecord::load(m_instance).choices();
    EXPECT_EQ(choices.side, Side::Server);
    EXPECT_EQ(choices.chosen,
              (QMap<QString, bool>{{"Lib Core", true}, {"Minimap", true}, {"Shaders", false}}));
    EXPECT_EQ(test::entries(m_instance + "/mods"),
              QStringList({"base.jar", "libcore.jar", "minimap.jar"}));
    for (const QByteArray &request : m_server.requests()) {
        EXPECT_FALSE(request.contains("shaders.zip")) << request.constData();
        EXPECT_FALSE(request.contains("zoom.jar")) << request.constData();
    }
}
