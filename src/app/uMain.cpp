#include "app/uMain.h"

namespace qs {

TfrmQuarrystone::TfrmQuarrystone(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quarrystone"));
    resize(793, 560);
}

} // namespace qs
