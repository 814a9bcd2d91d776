#include "app/WindowMain.h"

#include "app/Styling.h"
#include "app/Translations.h"
#include "app/uMain.h"
#include "platform/fs/SettingsLocation.h"

#include <QApplication>

namespace qs {

int runWindow(int &argc, char **argv)
{
    QApplication app(argc, argv);
    // The system locale's translation when there is one; English otherwise.
    i18n::installTranslations(app, QLocale::system(),
                              i18n::translationFolders(QApplication::applicationDirPath()));
    QApplication::setWindowIcon(style::programIcon());
    // Lets a desktop (Wayland's in particular) match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QLatin1String(fs::kApplicationId));
    TfrmQuarrystone window;
    window.show();
    return app.exec();
}

} // namespace qs
