#include "app/Styling.h"
#include "app/Translations.h"
#include "app/uMain.h"
#include "cli/Arguments.h"
#include "cli/CommandLine.h"
#include "platform/fs/SettingsLocation.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>

namespace {

// True when the window certainly has no screen to open on: a Unix desktop session names its
// display in the environment, and without one Qt ends the process with an abort. The command
// line needs no display, so that case is told plainly instead.
bool displayMissing(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        return false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform")
            return false;
    }
    return true;
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (qs::cli::wantsCommandLine(argc, argv))
        return qs::cli::run(argc, argv);
    if (displayMissing(argc, argv)) {
        std::fputs("quarrystone: no display to open the window on (DISPLAY is not set)\n"
                   "The command line needs none: try 'quarrystone --help'.\n",
                   stderr);
        return qs::cli::ExitUsage;
    }

    QApplication app(argc, argv);
    // The system locale's translation when there is one; English otherwise.
    qs::i18n::installTranslations(app, QLocale::system(),
                                  qs::i18n::translationFolders(QApplication::applicationDirPath()));
    QApplication::setWindowIcon(qs::style::programIcon());
    // Lets a desktop (Wayland's in particular) match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QLatin1String(qs::fs::kApplicationId));
    qs::TfrmQuarrystone window;
    window.show();
    return app.exec();
}
