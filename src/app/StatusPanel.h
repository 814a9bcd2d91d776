#pragma once

#include <QLabel>

namespace qs {

// One panel of the status bar. It is at least its design width and grows to show its whole text
// (a count such as "2000 installed" is never cut). A panel that elides keeps its whole text
// (text()) but draws it shortened in the middle when it does not fit, so that both ends of a
// path stay readable; it then never widens the window.
class StatusPanel : public QLabel
{
    Q_OBJECT
public:
    // designWidth 0: the panel takes what the bar leaves and elides.
    explicit StatusPanel(int designWidth, QWidget *parent = nullptr);

    // The text as drawn: text() itself, or shortened in the middle with "…" to the panel's width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth() const;
    bool elides() const { return m_designWidth == 0; }

    int m_designWidth;
};

} // namespace qs
