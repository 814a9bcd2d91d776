#include "app/GridHint.h"

#include <QEvent>
#include <QLabel>
#include <QTableWidget>

namespace qs {

GridHint::GridHint(QTableWidget &grid, QObject *parent)
    : QObject(parent), m_grid(grid), m_viewport(grid.viewport())
{
    m_label = new QLabel(m_viewport);
    m_label->setObjectName(QStringLiteral("gridHint"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    m_label->hide();
    m_viewport->installEventFilter(this);
}

void GridHint::show(const QString &text)
{
    m_label->setText(text);
    m_label->setVisible(!text.isEmpty());
    place();
}

QString GridHint::text() const
{
    return m_label->isVisibleTo(m_grid.viewport()) ? m_label->text() : QString();
}

// Compared with the viewport kept at the start: while the grid is being destroyed its viewport
// still has events, and the grid can no longer be asked for it.
bool GridHint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

// Below the empty row a reset grid keeps, across the whole width.
void GridHint::place()
{
    const QRect area = m_grid.viewport()->rect();
    const int top = m_grid.rowCount() == 1 ? m_grid.rowHeight(0) : 0;
    const int height = 3 * m_label->fontMetrics().height() + 16;
    m_label->setGeometry(area.left() + 8, area.top() + top + 8, qMax(0, area.width() - 16), height);
}

} // namespace qs
