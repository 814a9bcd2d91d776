#include "app/ModGrid.h"

#include "install/InstallPlan.h"
#include "install/InstallResult.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace qs::grid {

namespace {

// Design widths replaced by header text + kHeaderPadding while the window is loaded.
constexpr int kHeaderPadding = 12;
// The cell sizing's padding of 4 plus the grid's cell offset of 2.
constexpr int kCellPadding = 6;
constexpr int kMinimumColumnWidth = 10;
// The columns the filter looks in: title, file name, description.
constexpr int kFilteredColumns[] = {0, 2, 4};

const QStringList &headers()
{
    static const QStringList names{QCoreApplication::translate("qs::grid", "Name"),
                                   QCoreApplication::translate("qs::grid", "Version"),
                                   QCoreApplication::translate("qs::grid", "File Name"),
                                   QCoreApplication::translate("qs::grid", "File Type"),
                                   QCoreApplication::translate("qs::grid", "Description")};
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

// Finds the widest first line among a column's texts without shaping every one of them. Texts
// are ranked by the sum of their characters' advances, and only the best-ranked are measured.
// Shaping and kerning move a width by a few pixels at most, so the widest text is among the
// candidates unless more than kCandidates texts come that close to it, and then the one found is
// as wide to within those pixels.
class WidestText
{
public:
    static constexpr size_t kCandidates = 64;

    // advances: per UTF-16 unit, -1 until measured; shared by the columns of one font.
    WidestText(const QFontMetrics &metrics, std::vector<int> &advances)
        : m_metrics(metrics), m_advances(advances)
    {
    }

    void add(const QString &text)
    {
        const int length = firstLineLength(text);
        int estimate = 0;
        for (int i = 0; i < length; ++i) {
            const char16_t unit = text[i].unicode();
            if (QChar::isSurrogate(unit)) {
                measure(text); // characters beyond the basic plane are not ranked
                return;
            }
            int &advance = m_advances[unit];
            if (advance < 0)
                advance = m_metrics.horizontalAdvance(QChar(unit));
            estimate += advance;
        }
        if (m_candidates.size() == kCandidates && estimate <= m_candidates.top().estimate)
            return;
        if (m_candidates.size() == kCandidates)
            m_candidates.pop();
        m_candidates.push({estimate, text});
    }

    // The exact width of the widest first line added; 0 when none was.
    int width()
    {
        for (; !m_candidates.empty(); m_candidates.pop())
            measure(m_candidates.top().text);
        return m_widest;
    }

private:
    struct Candidate
    {
        int estimate;
        QString text;
        bool operator>(const Candidate &other) const { return estimate > other.estimate; }
    };

    void measure(const QString &text)
    {
        m_widest = std::max(m_widest, m_metrics.horizontalAdvance(text, firstLineLength(text)));
    }

    const QFontMetrics &m_metrics;
    std::vector<int> &m_advances;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> m_candidates;
    int m_widest = 0;
};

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

// The header's arrow and the grid's note of its order; column -1: catalogue order, no arrow.
void showSort(QTableWidget &grid, int column, Qt::SortOrder order)
{
    grid.setProperty("sortColumn", column);
    grid.setProperty("sortOrder", int(order));
    QHeaderView *columns = grid.horizontalHeader();
    columns->setSortIndicatorShown(column >= 0);
    columns->setSortIndicator(column, order);
}

// Ascending on the first click of a column, descending on the second, catalogue order on the
// third.
void sortOnClick(QTableWidget &grid, int column)
{
    const QVariant shown = grid.property("sortColumn");
    const int current = shown.isValid() ? shown.toInt() : -1;
    const auto order = Qt::SortOrder(grid.property("sortOrder").toInt());
    if (column != current)
        sortRows(grid, column, Qt::AscendingOrder);
    else if (order == Qt::AscendingOrder)
        sortRows(grid, column, Qt::DescendingOrder);
    else
        sortRows(grid, -1);
}

// Text compared without regard to case, and runs of digits by their value, so that "1.10"
// comes after "1.9" (a collator's numeric mode is not there on every platform).
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i, startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Leading zeros do not count; then the longer run is the larger number.
            QStringView runA = QStringView(a).mid(startA, i - startA);
            QStringView runB = QStringView(b).mid(startB, j - startB);
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int compared = runA.compare(runB); compared != 0)
                return compared;
            continue;
        }
        const qsizetype startA = i, startB = j;
        while (i < a.size() && !a[i].isDigit())
            ++i;
        while (j < b.size() && !b[j].isDigit())
            ++j;
        const QString textA = a.mid(startA, i - startA).toCaseFolded();
        const QString textB = b.mid(startB, j - startB).toCaseFolded();
        if (const int compared = QString::localeAwareCompare(textA, textB); compared != 0)
            return compared;
    }
    return int(a.size() - i > 0) - int(b.size() - j > 0);
}

// The room a result's icon takes in the first column.
int resultIconRoom(const QTableWidget &grid)
{
    return grid.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &grid) + 8;
}

// A row's catalogue index; a row without one keeps its place.
qsizetype entryIndex(const QTableWidget &grid, int row)
{
    const QTableWidgetItem *cell = grid.item(row, 0);
    const QVariant index = cell ? cell->data(kEntryIndexRole) : QVariant();
    return index.isValid() ? index.toLongLong() : row;
}

// Shows the rows that match the grid's filter text and hides the others.
void applyFilter(QTableWidget &grid)
{
    const QString text = grid.property("filterText").toString();
    for (int row = 0; row < grid.rowCount(); ++row) {
        bool shown = text.isEmpty() || !grid.item(row, 0);
        for (int column : kFilteredColumns) {
            const QTableWidgetItem *cell = grid.item(row, column);
            shown = shown || (cell && cell->text().contains(text, Qt::CaseInsensitive));
        }
        grid.setRowHidden(row, !shown);
    }
}

// Room for a check box and its margins at the start of a cell.
int checkBoxRoom(const QTableWidget &grid)
{
    const QStyle *style = grid.style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &grid) +
           2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
}

} // namespace

void filterRows(QTableWidget &grid, const QString &text)
{
    grid.setProperty("filterText", text.trimmed());
    applyFilter(grid);
}

void sortRows(QTableWidget &grid, int column, Qt::SortOrder order)
{
    UpdatesSuspended suspended(grid);
    struct Row
    {
        int from;
        qsizetype index;
        QString key;
    };
    std::vector<Row> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QTableWidgetItem *keyCell = column >= 0 ? grid.item(row, column) : nullptr;
        rows.push_back({row, entryIndex(grid, row), keyCell ? keyCell->text() : QString()});
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        if (column >= 0) {
            const int compared = naturalCompare(a.key, b.key);
            if (compared != 0)
                return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
        }
        return a.index < b.index;
    });
    // The cells move with their row, and so does a height grown for a text of several lines.
    std::vector<QList<QTableWidgetItem *>> cells(rows.size());
    std::vector<int> heights(rows.size());
    for (int row = 0; row < int(rows.size()); ++row) {
        for (int c = 0; c < grid.columnCount(); ++c)
            cells[size_t(row)].append(grid.takeItem(row, c));
        heights[size_t(row)] = grid.rowHeight(row);
    }
    for (int row = 0; row < int(rows.size()); ++row) {
        const int from = rows[size_t(row)].from;
        for (int c = 0; c < grid.columnCount(); ++c)
            grid.setItem(row, c, cells[size_t(from)][c]);
        grid.setRowHeight(row, heights[size_t(from)]);
    }
    showSort(grid, column, order);
    applyFilter(grid);
}

int rowOfEntry(const QTableWidget &grid, qsizetype index)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (entryIndex(grid, row) == index)
            return row;
    }
    return -1;
}

void setupModGrid(QTableWidget &grid)
{
    grid.setColumnCount(kColumnCount);
    grid.setHorizontalHeaderLabels(headers());
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of walking its cells.
    grid.setTabKeyNavigation(false);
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

    // Sorting is the grid's own (sortRows): the table's would reorder rows while they are filled.
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    QObject::connect(columns, &QHeaderView::sectionClicked, &grid,
                     [&grid](int column) { sortOnClick(grid, column); });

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
    showSort(grid, -1, Qt::AscendingOrder);
    grid.clearContents();
    grid.setRowCount(1);
    grid.setProperty("resultIcons", false);
    applyFilter(grid);
}

void fillGrid(QTableWidget &grid, IXMLModsType &mods)
{
    const int count = mods.ModList()->count();
    if (count <= 0)
        return;
    UpdatesSuspended suspended(grid);
    showSort(grid, -1, Qt::AscendingOrder);
    grid.setRowCount(count);
    for (int i = 0; i < count; ++i) {
        // Every value is looked up from the catalogue root again: reading can add missing nodes.
        auto *title = new QTableWidgetItem(mods.ModList()->Mod(i)->Title());
        title->setData(kEntryIndexRole, i);
        grid.setItem(i, 0, title);
        grid.setItem(i, 1, new QTableWidgetItem(mods.ModList()->Mod(i)->Version()));
        grid.setItem(i, 2, new QTableWidgetItem(mods.ModList()->Mod(i)->FileName()));
        grid.setItem(i, 3, new QTableWidgetItem(mods.ModList()->Mod(i)->ModType()));
        grid.setItem(i, 4, new QTableWidgetItem(mods.ModList()->Mod(i)->Description()));
    }
    applyFilter(grid);
}

void sizeCells(QTableWidget &grid)
{
    UpdatesSuspended suspended(grid);
    const QFontMetrics cellMetrics(grid.font());
    const QFontMetrics headerMetrics(grid.horizontalHeader()->font());
    const int columnCount = grid.columnCount();
    std::vector<int> advances(0x10000, -1);
    std::vector<WidestText> widest;
    for (int column = 0; column < columnCount; ++column)
        widest.emplace_back(cellMetrics, advances);

    // Row by row, in the order the grid stores its cells.
    bool checkBoxes = false;
    for (int row = 0; row < grid.rowCount(); ++row) {
        int height = 0;
        for (int column = 0; column < columnCount; ++column) {
            const QTableWidgetItem *item = grid.item(row, column);
            if (!item)
                continue;
            checkBoxes = checkBoxes || (column == 0 && item->data(Qt::CheckStateRole).isValid());
            const QString text = item->text();
            height = std::max(height, lineCount(text) * cellMetrics.height() + kCellPadding);
            widest[size_t(column)].add(text);
        }
        if (height > grid.rowHeight(row))
            grid.setRowHeight(row, height);
    }
    for (int column = 0; column < columnCount; ++column) {
        const QTableWidgetItem *header = grid.horizontalHeaderItem(column);
        const QString title = header ? header->text() : QString();
        int room = column == 0 && checkBoxes ? checkBoxRoom(grid) : 0;
        if (column == 0 && grid.property("resultIcons").toBool())
            room += resultIconRoom(grid);
        const int width = std::max(headerMetrics.horizontalAdvance(title, firstLineLength(title)),
                                   widest[size_t(column)].width() + room);
        grid.setColumnWidth(column, std::max(width + kCellPadding, kMinimumColumnWidth));
    }
}

namespace {

// A grey dot: nothing happened to the file, so nothing in the row asks for a look.
QIcon upToDateIcon(const QTableWidget &grid)
{
    const int size = grid.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &grid);
    QPixmap dot(size, size);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grid.palette().color(QPalette::Mid));
    const qreal diameter = size / 2.0;
    painter.drawEllipse(QRectF((size - diameter) / 2, (size - diameter) / 2, diameter, diameter));
    return QIcon(dot);
}

// A grey ring: left out as the pack choices ask, which is no problem to look at.
QIcon leftOutIcon(const QTableWidget &grid)
{
    const int size = grid.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &grid);
    QPixmap ring(size, size);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(grid.palette().color(QPalette::Mid), qMax(1.0, size / 10.0)));
    painter.setBrush(Qt::NoBrush);
    const qreal diameter = size * 0.6;
    painter.drawEllipse(QRectF((size - diameter) / 2, (size - diameter) / 2, diameter, diameter));
    return QIcon(ring);
}

QIcon resultIcon(const QTableWidget &grid, const EntryResult &item)
{
    using Status = EntryResult::Status;
    QStyle *style = grid.style();
    if (isCancelled(item))
        return style->standardIcon(QStyle::SP_BrowserStop);
    switch (item.status) {
    case Status::Installed:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case Status::UpToDate:
        return upToDateIcon(grid);
    case Status::Kept:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case Status::Removed:
    case Status::Cancelled:
    case Status::NotStarted:
        break;
    case Status::Failed:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case Status::Skipped:
        return item.leftOut ? leftOutIcon(grid) : style->standardIcon(QStyle::SP_MessageBoxWarning);
    }
    return {};
}

} // namespace

QString resultToolTip(const EntryResult &item)
{
    using Status = EntryResult::Status;
    QString what;
    switch (item.status) {
    case Status::Installed:
        return QCoreApplication::translate("qs::grid", "Installed");
    case Status::UpToDate:
        return QCoreApplication::translate("qs::grid", "Up to date");
    case Status::Kept:
        what = QCoreApplication::translate("qs::grid", "Kept");
        break;
    case Status::Removed:
        what = QCoreApplication::translate("qs::grid", "Removed");
        break;
    // One stopped before it started says so in its reason; one stopped downloading says no more.
    case Status::NotStarted:
        return item.reason;
    case Status::Cancelled:
        return QCoreApplication::translate("qs::grid", "Cancelled");
    case Status::Failed:
        what = QCoreApplication::translate("qs::grid", "Failed");
        break;
    case Status::Skipped:
        what = QCoreApplication::translate("qs::grid", "Skipped");
        break;
    }
    return item.reason.isEmpty() ? what : what + QStringLiteral(": ") + item.reason;
}

QString cannotInstallToolTip(const QString &why)
{
    return QCoreApplication::translate("qs::grid", "Cannot be installed: %1").arg(why);
}

namespace {

} // namespace

bool showRowMark(QTableWidget &grid, QTableWidgetItem &cell)
{
    const QString leftOut = cell.data(kLeftOutRole).toString();
    const QString cannot = cell.data(kCannotInstallRole).toString();
    if (cannot.isEmpty() || !leftOut.isEmpty()) {
        cell.setIcon({});
        cell.setToolTip(leftOut);
        return false;
    }
    cell.setIcon(grid.style()->standardIcon(QStyle::SP_MessageBoxCritical));
    cell.setToolTip(cannotInstallToolTip(cannot));
    return true;
}

namespace {

void makeIconRoom(QTableWidget &grid)
{
    if (grid.property("resultIcons").toBool())
        return;
    grid.setProperty("resultIcons", true);
    grid.setColumnWidth(0, grid.columnWidth(0) + resultIconRoom(grid));
}

} // namespace

void markCannotInstall(QTableWidget &grid, const QList<ModEntry> &entries, bool signedCatalogue)
{
    UpdatesSuspended suspended(grid);
    bool marked = false;
    for (int row = 0; row < grid.rowCount(); ++row) {
        QTableWidgetItem *cell = grid.item(row, 0);
        const QVariant index = cell ? cell->data(kEntryIndexRole) : QVariant();
        if (!index.isValid() || index.toLongLong() < 0 || index.toLongLong() >= entries.size())
            continue;
        cell->setData(kCannotInstallRole,
                      cannotInstallReason(entries[index.toLongLong()], signedCatalogue));
        marked = showRowMark(grid, *cell) || marked;
    }
    if (marked)
        makeIconRoom(grid);
}

void clearResults(QTableWidget &grid)
{
    UpdatesSuspended suspended(grid);
    bool marked = false;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (QTableWidgetItem *cell = grid.item(row, 0))
            marked = showRowMark(grid, *cell) || marked;
    }
    if (marked)
        return; // the room stays for the marks
    if (grid.property("resultIcons").toBool()) {
        grid.setProperty("resultIcons", false);
        grid.setColumnWidth(
            0, std::max(grid.columnWidth(0) - resultIconRoom(grid), kMinimumColumnWidth));
    }
}

void showResults(QTableWidget &grid, const InstallResult &result)
{
    UpdatesSuspended suspended(grid);
    QHash<qsizetype, int> rowOf; // catalogue index -> row, wherever the sort put it
    for (int row = 0; row < grid.rowCount(); ++row)
        rowOf.insert(entryIndex(grid, row), row);
    for (qsizetype i = 0; i < result.entryIndexes.size() && i < result.items.size(); ++i) {
        QTableWidgetItem *cell = grid.item(rowOf.value(result.entryIndexes[i], -1), 0);
        if (!cell)
            continue;
        cell->setIcon(resultIcon(grid, result.items[i]));
        cell->setToolTip(resultToolTip(result.items[i]));
    }
    // The first column makes room for the icons once.
    if (!result.entryIndexes.isEmpty())
        makeIconRoom(grid);
}

} // namespace qs::grid
