#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QTableWidget;
class QWidget;

namespace qs {

// One line over an empty grid: what to do next on a first start, or that a filter matches
// nothing. It covers the grid's rows, lets clicks through, and follows the grid's size.
class GridHint : public QObject
{
    Q_OBJECT
public:
    GridHint(QTableWidget &grid, QObject *parent = nullptr);

    // Shows `text` over the grid; "" hides it.
    void show(const QString &text);
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QTableWidget &m_grid;
    QWidget *m_viewport; // the grid's, where the line lies
    QLabel *m_label = nullptr;
};

} // namespace qs
