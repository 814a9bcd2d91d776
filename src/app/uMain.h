#pragma once

#include <QMainWindow>

namespace qs {

// The program's only window. Placeholder; the window work fills it in.
class TfrmQuarrystone : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmQuarrystone(QWidget *parent = nullptr);
};

} // namespace qs
