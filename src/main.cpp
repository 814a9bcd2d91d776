#include "app/WindowMain.h"
#include "cli/Arguments.h"
#include "cli/CommandLine.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

#if defined(QUARRYSTONE_WINDOW_MODULE)
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#endif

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

#if defined(QUARRYSTONE_WINDOW_MODULE)

// The window lives in a module of its own, loaded only here: the command line never loads Qt
// Widgets, Gui or their libraries. The module sits beside the executable in the build folder
// and in a portable copy, and in the library folder of an installed one.
int openWindow(int &argc, char **argv)
{
    // No application object exists yet, so Qt cannot tell where the executable is.
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    const QDir folder = QFileInfo(executable.canonicalFilePath()).absoluteDir();
    const QString places[] = {
        folder.filePath(QStringLiteral(QUARRYSTONE_WINDOW_MODULE)),
        QDir::cleanPath(folder.filePath(QStringLiteral(QUARRYSTONE_WINDOW_MODULE_DIR "/" //
                                                       QUARRYSTONE_WINDOW_MODULE))),
    };
    QString problem;
    for (const QString &path : places) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path); // stays loaded: QLibrary unloads only when asked to
        const auto entry = reinterpret_cast<qs::WindowEntryPoint>(
            module.resolve(qs::kWindowEntryPoint));
        if (entry)
            return entry(&argc, argv);
        problem = module.errorString();
        break;
    }
    if (problem.isEmpty())
        problem = QStringLiteral("neither %1 nor %2 exists")
                      .arg(QDir::toNativeSeparators(places[0]),
                           QDir::toNativeSeparators(places[1]));
    std::fprintf(stderr,
                 "quarrystone: cannot open the window: %s\n"
                 "The command line needs no window: try 'quarrystone --help'.\n",
                 problem.toLocal8Bit().constData());
    return qs::cli::ExitItemsFailed;
}

#else

int openWindow(int &argc, char **argv)
{
    return qs::runWindow(argc, argv);
}

#endif

} // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists: the command line makes a QCoreApplication,
    // the window a QApplication.
    if (qs::cli::wantsCommandLine(argc, argv))
        return qs::cli::run(argc, argv);
    if (displayMissing(argc, argv)) {
        std::fputs("quarrystone: no display to open the window on (DISPLAY is not set)\n"
                   "The command line needs none: try 'quarrystone --help'.\n",
                   stderr);
        return qs::cli::ExitUsage;
    }
    return openWindow(argc, argv);
}
