#include "app/WindowPlacement.h"

#include <QStringList>

#include <algorithm>

namespace qs::placement {

namespace {

const QString kMaximized = QStringLiteral("maximized");

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

QRect chooseScreen(const QRect &area, const QList<QRect> &screens)
{
    for (const QRect &screen : screens) {
        if (screen.contains(area.center()))
            return screen;
    }
    const auto most =
        std::max_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
            return overlap(area, a) < overlap(area, b);
        });
    return overlap(area, *most) > 0 ? *most : screens.first();
}

} // namespace

QString toText(const Placement &placement)
{
    const QRect &r = placement.geometry;
    QString text =
        QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    if (placement.maximized)
        text += u',' + kMaximized;
    return text;
}

std::optional<Placement> fromText(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4].trimmed() == kMaximized))
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (numbers[2] < 1 || numbers[3] < 1)
        return std::nullopt;
    return Placement{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), parts.size() == 5};
}

std::optional<QRect> fitOnScreens(const QRect &saved, const QList<QRect> &screens,
                                  const QMargins &frame, const QSize &minimum)
{
    if (screens.isEmpty() || !saved.isValid())
        return std::nullopt;
    const QRect withFrame = saved.marginsAdded(frame);
    const QRect screen = chooseScreen(withFrame, screens);
    const QSize room = screen.marginsRemoved(frame).size();
    const QSize size(std::max(minimum.width(), std::min(saved.width(), room.width())),
                     std::max(minimum.height(), std::min(saved.height(), room.height())));
    QRect fitted(saved.topLeft(), size);
    // Right and bottom first, then left and top, so the title bar stays reachable when the
    // window is larger than the screen.
    const QRect inner = screen.marginsRemoved(frame);
    fitted.moveRight(std::min(fitted.right(), inner.right()));
    fitted.moveBottom(std::min(fitted.bottom(), inner.bottom()));
    fitted.moveLeft(std::max(fitted.left(), inner.left()));
    fitted.moveTop(std::max(fitted.top(), inner.top()));
    return fitted;
}

} // namespace qs::placement
