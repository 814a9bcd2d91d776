#include "app/ModGrid.h"
#include "install/InstallResult.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QStyle>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qs;

namespace {

// The widest first line of a column by measuring every text, header included.
int bruteForceWidth(const QTableWidget &grid, int column)
{
    const QFontMetrics cells(grid.font());
    const QString header = grid.horizontalHeaderItem(column)->text();
    int widest = QFontMetrics(grid.horizontalHeader()->font()).horizontalAdvance(header);
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QString text = grid.item(row, column) ? grid.item(row, column)->text() : QString();
        widest = std::max(widest, cells.horizontalAdvance(text.section(u'\n', 0, 0)));
    }
    return std::max(widest + 6, 10);
}

QString randomText(QRandomGenerator &random)
{
    // Letters with kerning pairs, digits, blanks and a few characters from outside Latin-1.
    static const QString alphabet = QStringLiteral("AVWTYLPFo.,ervyaw 0123456789ilj-_ßéü—魔法Ωж");
    QString text;
    const int length = int(random.bounded(1, 40));
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(alphabet.size()))];
    return text;
}

} // namespace

TEST(ModGrid, SizesEachColumnToItsWidestFirstLineEvenAmongManyTexts)
{
    QRandomGenerator random(20240611);
    for (int rows : {3, 64, 65, 1500}) {
        QTableWidget grid;
        grid::setupModGrid(grid);
        grid.setRowCount(rows);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < grid::kColumnCount; ++column)
                grid.setItem(row, column, new QTableWidgetItem(randomText(random)));
        }
        // Column 1 holds one text far wider than the rest, placed late.
        grid.item(rows - 1, 1)
            ->setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
        // Column 3 holds nothing but a short text; its bold header is the widest.
        for (int row = 0; row < rows; ++row)
            grid.item(row, 3)->setText(QStringLiteral("i"));
        grid::sizeCells(grid);
        for (int column = 0; column < grid::kColumnCount; ++column)
            EXPECT_EQ(grid.columnWidth(column), bruteForceWidth(grid, column))
                << rows << " rows, column " << column;
    }
}

TEST(ModGrid, RowsGrowForTextsOfSeveralLinesAndNeverShrink)
{
    QTableWidget grid;
    grid::setupModGrid(grid);
    grid.setRowCount(3);
    grid.setItem(0, 0, new QTableWidgetItem(QStringLiteral("one line")));
    grid.setItem(1, 4, new QTableWidgetItem(QStringLiteral("first\nsecond\r\nthird")));
    grid.setItem(2, 2, new QTableWidgetItem(QStringLiteral("short")));
    grid.setRowHeight(2, 40);
    grid::sizeCells(grid);

    const QFontMetrics cells(grid.font());
    EXPECT_EQ(grid.rowHeight(0), 22);
    EXPECT_EQ(grid.rowHeight(1), std::max(22, 3 * cells.height() + 6));
    EXPECT_EQ(grid.rowHeight(2), 40);
    // Only the first line counts for the width.
    EXPECT_EQ(
        grid.columnWidth(4),
        std::max(cells.horizontalAdvance("first"),
                 QFontMetrics(grid.horizontalHeader()->font()).horizontalAdvance("Description")) +
            6);
}

TEST(ModGrid, AColumnWithAnEmptyHeaderAndNoTextIsTenPixelsWide)
{
    QTableWidget grid;
    grid::setupModGrid(grid);
    grid.horizontalHeaderItem(2)->setText(QString());
    grid::sizeCells(grid);
    EXPECT_EQ(grid.columnWidth(2), 10);
}

TEST(ModGrid, ResetLeavesTheHeaderAndOneEmptyRow)
{
    QTableWidget grid;
    grid::setupModGrid(grid);
    grid.setRowCount(5);
    grid.setItem(3, 1, new QTableWidgetItem(QStringLiteral("x")));
    grid::resetGrid(grid);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.item(0, 1), nullptr);
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "Name");
}

// Each result has a mark and a hint of its own; a cancel is not shown as a failure.
TEST(ModGrid, EachResultHasItsOwnIconAndTooltip)
{
    using Status = EntryResult::Status;
    EntryResult leftOut{Status::Skipped, "http://h/a.jar", {}, "client only"};
    leftOut.leftOut = true;
    const struct
    {
        const char *name;
        EntryResult item;
        const char *tip;
    } cases[] = {
        {"installed", {Status::Installed, "http://h/a.jar", "a.jar", {}}, "Installed"},
        {"up to date", {Status::UpToDate, "http://h/a.jar", "a.jar", {}}, "Up to date"},
        {"kept", {Status::Kept, "http://h/a.jar", "a.jar", "changed"}, "Kept: changed"},
        {"failed", {Status::Failed, "http://h/a.jar", {}, "HTTP/1.1 404"}, "Failed: HTTP/1.1 404"},
        {"skipped",
         {Status::Skipped, "http://h/a.jar", {}, "unknown type"},
         "Skipped: unknown type"},
        {"left out", leftOut, "Skipped: client only"}, // asked for: not the warning's mark
        {"cancelled", {Status::Cancelled, "http://h/a.jar", {}, "Cancelled"}, "Cancelled"},
        {"cancelled before it started",
         {Status::NotStarted, "http://h/a.jar", {}, cancelledBeforeStartReason()},
         "Cancelled before it started"},
    };
    QTableWidget grid;
    grid::setupModGrid(grid);
    const int rows = int(std::size(cases));
    grid.setRowCount(rows);
    InstallResult result;
    for (int row = 0; row < rows; ++row) {
        grid.setItem(row, 0, new QTableWidgetItem(QStringLiteral("mod")));
        result.items.append(cases[row].item);
        result.entryIndexes.append(row);
    }
    grid::showResults(grid, result);

    const auto image = [&grid](int row) { return grid.item(row, 0)->icon().pixmap(16).toImage(); };
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(grid.item(row, 0)->toolTip(), cases[row].tip);
        EXPECT_FALSE(grid.item(row, 0)->icon().isNull());
        // The marks of the first six differ from one another.
        for (int other = 0; other < std::min(row, 6); ++other)
            EXPECT_NE(image(row), image(other)) << "same icon as " << cases[other].name;
    }
    // Both kinds of cancel share one mark.
    EXPECT_EQ(image(6), image(7));
}

namespace {

// A grid of the given titles and versions, each row's catalogue index its place in the lists.
void fillRows(QTableWidget &grid, const QStringList &titles, const QStringList &versions)
{
    grid::setupModGrid(grid);
    grid.setRowCount(int(titles.size()));
    for (int row = 0; row < titles.size(); ++row) {
        auto *title = new QTableWidgetItem(titles[row]);
        title->setData(grid::kEntryIndexRole, row);
        grid.setItem(row, 0, title);
        grid.setItem(row, 1, new QTableWidgetItem(versions[row]));
    }
}

QStringList column(const QTableWidget &grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid.rowCount(); ++row)
        texts << grid.item(row, column)->text();
    return texts;
}

} // namespace

// Each click on a header goes one step: ascending, descending, then the catalogue's order.
TEST(ModGrid, HeaderClicksSortAscendingDescendingThenInCatalogueOrder)
{
    QTableWidget grid;
    fillRows(grid, {"lantern", "Anvil", "zinc", "anvil"}, {"1.10", "1.9", "2", "1.9"});
    QHeaderView *header = grid.horizontalHeader();
    const struct
    {
        const char *name;
        int clicked;
        QStringList titles;
        bool arrow;
    } steps[] = {
        // Case is ignored, and equal texts keep the catalogue's order.
        {"name ascending", 0, {"Anvil", "anvil", "lantern", "zinc"}, true},
        {"name descending", 0, {"zinc", "lantern", "Anvil", "anvil"}, true},
        {"catalogue order", 0, {"lantern", "Anvil", "zinc", "anvil"}, false},
        // Numbers by value: 1.9 before 1.10.
        {"version ascending", 1, {"Anvil", "anvil", "lantern", "zinc"}, true},
        {"another column starts ascending", 0, {"Anvil", "anvil", "lantern", "zinc"}, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        emit header->sectionClicked(step.clicked);
        EXPECT_EQ(column(grid, 0), step.titles);
        EXPECT_EQ(header->isSortIndicatorShown(), step.arrow);
    }
    // The cells of a row stay together.
    EXPECT_EQ(column(grid, 1), QStringList({"1.9", "1.9", "1.10", "2"}));
    grid::resetGrid(grid);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

// Results find their entries' rows however the grid is sorted.
TEST(ModGrid, ResultsMarkTheirEntriesInASortedGrid)
{
    using Status = EntryResult::Status;
    QTableWidget grid;
    fillRows(grid, {"b", "c", "a"}, {"1", "1", "1"});
    grid.setRowHeight(1, 60); // the row of "c", grown for a long text
    grid::sortRows(grid, 0, Qt::DescendingOrder);
    ASSERT_EQ(column(grid, 0), QStringList({"c", "b", "a"}));
    EXPECT_EQ(grid.rowHeight(0), 60);
    EXPECT_EQ(grid::rowOfEntry(grid, 2), 2);
    EXPECT_EQ(grid::rowOfEntry(grid, 1), 0);
    EXPECT_EQ(grid::rowOfEntry(grid, 7), -1);

    InstallResult result;
    result.items = {{Status::Installed, "http://h/a.jar", "a.jar", {}},
                    {Status::Failed, "http://h/c.jar", {}, "HTTP/1.1 404"}};
    result.entryIndexes = {2, 1}; // "a", then "c"
    grid::showResults(grid, result);
    EXPECT_EQ(grid.item(0, 0)->toolTip(), "Failed: HTTP/1.1 404"); // "c"
    EXPECT_EQ(grid.item(1, 0)->toolTip(), "");                     // "b", not in the batch
    EXPECT_EQ(grid.item(2, 0)->toolTip(), "Installed");            // "a"

    // Back in catalogue order, the marks go along with their rows.
    grid::sortRows(grid, -1);
    EXPECT_EQ(column(grid, 0), QStringList({"b", "c", "a"}));
    EXPECT_EQ(grid.item(1, 0)->toolTip(), "Failed: HTTP/1.1 404");
    EXPECT_EQ(grid.rowHeight(1), 60);
}

TEST(ModGrid, TheFirstColumnMakesRoomForCheckBoxes)
{
    QTableWidget grid;
    fillRows(grid, {"Minimap", "Base"}, {"1", "1"});
    grid::sizeCells(grid);
    const int plain = grid.columnWidth(0);
    grid.item(0, 0)->setCheckState(Qt::Checked);
    grid::sizeCells(grid);
    EXPECT_GE(grid.columnWidth(0),
              plain + grid.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &grid));
}

// A row left out of installs says why again once the results are cleared.
TEST(ModGrid, ClearedResultsGiveBackWhyARowIsLeftOut)
{
    using Status = EntryResult::Status;
    QTableWidget grid;
    fillRows(grid, {"Zoom"}, {"1"});
    grid.item(0, 0)->setData(grid::kLeftOutRole, QStringLiteral("client only"));
    grid.item(0, 0)->setToolTip(QStringLiteral("client only"));
    InstallResult result;
    result.items = {{Status::Skipped, "http://h/zoom.jar", {}, "client only"}};
    result.entryIndexes = {0};
    grid::showResults(grid, result);
    EXPECT_EQ(grid.item(0, 0)->toolTip(), "Skipped: client only");
    grid::clearResults(grid);
    EXPECT_EQ(grid.item(0, 0)->toolTip(), "client only");
}
