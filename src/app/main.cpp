#include "app/uMain.h"
#include "cli/CommandLine.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qs::cli::wantsCommandLine(argc, argv))
        return qs::cli::run(argc, argv);

    QApplication app(argc, argv);
    qs::TfrmQuarrystone window;
    window.show();
    return app.exec();
}
