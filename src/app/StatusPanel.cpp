#include "app/StatusPanel.h"

#include <QPainter>
#include <QStyle>

namespace qs {

StatusPanel::StatusPanel(int designWidth, QWidget *parent)
    : QLabel(parent), m_designWidth(designWidth)
{
    if (elides()) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
}

int StatusPanel::textWidth() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() +
           2 * margin() + 2 * frameWidth();
}

QSize StatusPanel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (!elides())
        hint.setWidth(std::max(m_designWidth, textWidth()));
    return hint;
}

QSize StatusPanel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(elides() ? 0 : std::max(m_designWidth, textWidth()));
    return hint;
}

QString StatusPanel::shownText() const
{
    if (!elides())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void StatusPanel::paintEvent(QPaintEvent *event)
{
    if (!elides()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event); // the frame and border the style gives a label
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

} // namespace qs
