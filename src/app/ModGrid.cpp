#include "app/ModGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSet>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace qs::grid {

namespace {

// Design widths replaced by header text + kHeaderPadding while the window is loaded.
constexpr int kHeaderPadding = 12;
// The cell sizing's padding of 4 plus the grid's cell offset of 2.
constexpr int kCellPadding = 6;
constexpr int kMinimumColumnWidth = 10;

const QStringList &headers()
{
    static const QStringList names{QStringLiteral("Name"), QStringLiteral("Version"),
                                   QStringLiteral("File Name"), QStringLiteral("File Type"),
                                   QStringLiteral("Description")};
    return names;
}

QFont headerFont(const QTableWidget &grid)
{
    QFont font = grid.font();
    font.setBold(true);
    return font;
}

// Length of the text's first line: only that line counts for a column's width.
int firstLineLength(const QString &text)
{
    const auto end =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\n' || c == u'\r'; });
    return int(end - text.cbegin());
}

int lineCount(const QString &text)
{
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' ||
            (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            ++lines;
    }
    return lines;
}

// Keeps the grid from repainting and re-laying out for every cell while it is filled.
class UpdatesSuspended
{
public:
    explicit UpdatesSuspended(QTableWidget &grid) : m_grid(grid), m_was(grid.updatesEnabled())
    {
        m_grid.setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { m_grid.setUpdatesEnabled(m_was); }

private:
    QTableWidget &m_grid;
    bool m_was;
};

} // namespace

void setupModGrid(QTableWidget &grid)
{
    grid.setColumnCount(kColumnCount);
    grid.setHorizontalHeaderLabels(headers());
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setShowGrid(true);
    grid.setWordWrap(false);
    // Text that does not fit is cut off at the cell's edge, as the column sizing assumes.
    grid.setTextElideMode(Qt::ElideNone);
    grid.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView *columns = grid.horizontalHeader();
    columns->setFont(headerFont(grid));
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(kMinimumColumnWidth);
    columns->setFixedHeight(kRowHeight);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QHeaderView *rows = grid.verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    const QFontMetrics metrics(headerFont(grid));
    for (int column = 0; column < kColumnCount; ++column)
        grid.setColumnWidth(column, metrics.horizontalAdvance(headers()[column]) + kHeaderPadding);
    resetGrid(grid);
}

void resetGrid(QTableWidget &grid)
{
    UpdatesSuspended suspended(grid);
    grid.clearContents();
    grid.setRowCount(1);
}

void fillGrid(QTableWidget &grid, IXMLModsType &mods)
{
    const int count = mods.ModList()->count();
    if (count <= 0)
        return;
    UpdatesSuspended suspended(grid);
    grid.setRowCount(count);
    for (int i = 0; i < count; ++i) {
        // Every value is looked up from the catalogue root again: reading can add missing nodes.
        grid.setItem(i, 0, new QTableWidgetItem(mods.ModList()->Mod(i)->Title()));
        grid.setItem(i, 1, new QTableWidgetItem(mods.ModList()->Mod(i)->Version()));
        grid.setItem(i, 2, new QTableWidgetItem(mods.ModList()->Mod(i)->FileName()));
        grid.setItem(i, 3, new QTableWidgetItem(mods.ModList()->Mod(i)->ModType()));
        grid.setItem(i, 4, new QTableWidgetItem(mods.ModList()->Mod(i)->Description()));
    }
}

void sizeCells(QTableWidget &grid)
{
    UpdatesSuspended suspended(grid);
    const QFontMetrics cellMetrics(grid.font());
    const QFontMetrics headerMetrics(grid.horizontalHeader()->font());
    const int rowCount = grid.rowCount();
    std::vector<int> rowHeights(size_t(rowCount), 0);

    for (int column = 0; column < grid.columnCount(); ++column) {
        const QTableWidgetItem *header = grid.horizontalHeaderItem(column);
        const QString headerText = header ? header->text() : QString();
        int widest = headerMetrics.horizontalAdvance(headerText, firstLineLength(headerText));
        // Shaping a text is the expensive part; a column repeats many of its values (types,
        // versions), and each distinct one is measured once.
        QSet<QString> measured;
        for (int row = 0; row < rowCount; ++row) {
            const QTableWidgetItem *item = grid.item(row, column);
            if (!item)
                continue;
            const QString text = item->text();
            const int height = lineCount(text) * cellMetrics.height() + kCellPadding;
            rowHeights[size_t(row)] = std::max(rowHeights[size_t(row)], height);
            if (measured.contains(text))
                continue;
            measured.insert(text);
            widest = std::max(widest, cellMetrics.horizontalAdvance(text, firstLineLength(text)));
        }
        grid.setColumnWidth(column, std::max(widest + kCellPadding, kMinimumColumnWidth));
    }
    for (int row = 0; row < rowCount; ++row) {
        if (rowHeights[size_t(row)] > grid.rowHeight(row))
            grid.setRowHeight(row, rowHeights[size_t(row)]);
    }
}

} // namespace qs::grid
