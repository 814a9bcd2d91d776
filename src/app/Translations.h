#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace qs::i18n {

// The folders searched for the program's translations, first match wins: "translations" beside
// the executable (a build folder, a portable copy), then the installed
// "<prefix>/share/quarrystone/translations".
QStringList translationFolders(const QString &executableFolder);

// Installs into the application the translation of the program for `locale`
// ("quarrystone_<locale>.qm", trying the language alone too) from the first folder that has
// one, and Qt's own for its standard buttons. Returns the file of the program's translation;
// "" when there is none, and the English source texts stay.
QString installTranslations(QCoreApplication &app, const QLocale &locale,
                            const QStringList &folders);

} // namespace qs::i18n
