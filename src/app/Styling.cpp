#include "app/Styling.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>

// The resource lives in a static library: nothing would pull it into the program otherwise.
static void initResources()
{
    Q_INIT_RESOURCE(quarrystone);
}

namespace qs::style {

namespace {

// The look in the palette's colours, so that a dark desktop gives a dark window. Each @name@
// is replaced by a colour derived from the window's palette (see lookColours).
const char *const kOfficeLook = R"css(
QMenuBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @barTop@, stop:1 @bar@);
    border-bottom: 1px solid @border@;
}
QMenuBar::item { background: transparent; padding: 3px 9px; color: @text@; }
QMenuBar::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @hotTop@, stop:1 @hot@);
    border: 1px solid @hotBorder@; border-radius: 2px; color: @hotText@;
}
QMenuBar::item:pressed { background: @hot@; border: 1px solid @hotBorder@; color: @hotText@; }
QMenu { background: @menu@; border: 1px solid @border@; color: @menuText@; }
QMenu::item { padding: 4px 28px 4px 20px; }
QMenu::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @hotTop@, stop:1 @hot@);
    color: @hotText@;
}
QMenu::item:disabled { color: @disabledText@; }
QToolBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
                                stop:0 @barTop@, stop:0.5 @bar@, stop:1 @barBottom@);
    border: none; border-bottom: 1px solid @border@; spacing: 2px; padding: 3px 4px;
}
QToolBar::handle { width: 6px; margin: 4px 1px; image: none;
    border-left: 2px dotted @border@; }
QToolButton { color: @text@; border: 1px solid transparent; border-radius: 3px; padding: 2px; }
QToolButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @hotTop@, stop:1 @hot@);
    border: 1px solid @hotBorder@; color: @hotText@;
}
QToolButton:pressed { background: @hotBorder@; border: 1px solid @hotBorder@; color: @hotText@; }
QToolButton:focus { border: 1px dashed @text@; }
QToolButton:disabled { color: @disabledText@; }
QStatusBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @bar@, stop:1 @barBottom@);
    border-top: 1px solid @border@; color: @text@;
}
QStatusBar::item { border: none; }
QStatusBar QLabel { color: @text@; padding: 0px 4px; border: none; border-right: 1px solid @border@; }
)css";

// A colour a little further from the middle grey: lighter on a light palette, darker on a dark
// one, so that a gradient's top stands out the same way on both.
QColor lift(const QColor &colour, int percent)
{
    return colour.lightness() >= 128 ? colour.lighter(100 + percent) : colour.darker(100 + percent);
}

QColor sink(const QColor &colour, int percent)
{
    return colour.lightness() >= 128 ? colour.darker(100 + percent) : colour.lighter(100 + percent);
}

QList<std::pair<const char *, QColor>> lookColours(const QPalette &palette)
{
    const QColor bar = palette.color(QPalette::Active, QPalette::Button);
    const QColor hot = palette.color(QPalette::Active, QPalette::Highlight);
    return {
        {"barTop", lift(bar, 6)},
        {"bar", bar},
        {"barBottom", sink(bar, 8)},
        {"border", palette.color(QPalette::Active, QPalette::Mid)},
        {"text", palette.color(QPalette::Active, QPalette::ButtonText)},
        {"menu", palette.color(QPalette::Active, QPalette::Base)},
        {"menuText", palette.color(QPalette::Active, QPalette::Text)},
        {"hotTop", hot.lighter(115)},
        {"hot", hot},
        {"hotBorder", hot.darker(120)},
        {"hotText", palette.color(QPalette::Active, QPalette::HighlightedText)},
        {"disabledText", palette.color(QPalette::Disabled, QPalette::ButtonText)},
    };
}

} // namespace

QList<QIcon> imageList()
{
    initResources();
    return {QIcon(QStringLiteral(":/icons/download-mods.svg")),
            QIcon(QStringLiteral(":/icons/mod-info.svg")),
            QIcon(QStringLiteral(":/icons/find-instance.svg"))};
}

QIcon programIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/icons/quarrystone.svg"));
}

QString officeLook(const QPalette &palette)
{
    QString sheet = QString::fromLatin1(kOfficeLook);
    for (const auto &[name, colour] : lookColours(palette))
        sheet.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'),
                      colour.name(QColor::HexRgb));
    return sheet;
}

void applyOfficeLook(QMainWindow &window)
{
    window.setStyleSheet(officeLook(window.palette()));
}

} // namespace qs::style
