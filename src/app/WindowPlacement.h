#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <optional>

// Where the window goes at start: the place it had when it was last closed, kept on a screen
// that can be seen.
namespace qs::placement {

struct Placement
{
    QRect geometry; // the client area in its normal (not maximized) state, in device-independent
                    // pixels (Qt's own), so that it means the same size at every screen scale
    bool maximized = false;
};

// "x,y,width,height", followed by ",maximized" for a maximized window.
QString toText(const Placement &placement);
// The placement written by toText; nothing for text that is not one (a size below 1 included).
std::optional<Placement> fromText(const QString &text);

// The saved client area moved and, when needed, shrunk so that it and its frame lie within the
// available area of one screen: the screen holding the area's centre, else the one it overlaps
// most, else the first (the primary). The size never goes below minimum. Nothing without screens.
std::optional<QRect> fitOnScreens(const QRect &saved, const QList<QRect> &screens,
                                  const QMargins &frame, const QSize &minimum);

} // namespace qs::placement
