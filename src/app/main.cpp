#include "app/Styling.h"
#include "app/uMain.h"
#include "cli/CommandLine.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qs::cli::wantsCommandLine(argc, argv))
        return qs::cli::run(argc, argv);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(qs::style::programIcon());
    qs::TfrmQuarrystone window;
    window.show();
    return app.exec();
}
