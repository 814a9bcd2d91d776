#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace qs::i18n {

QStringList translationFolders(const QString &executableFolder)
{
    const QDir folder(executableFolder);
    return {folder.filePath(QStringLiteral("translations")),
            QDir::cleanPath(folder.filePath(QStringLiteral("../share/quarrystone/translations")))};
}

QString installTranslations(QCoreApplication &app, const QLocale &locale,
                            const QStringList &folders)
{
    // Qt's own texts (the standard buttons) follow the same locale when Qt has them.
    auto *qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;

    auto *own = new QTranslator(&app);
    for (const QString &folder : folders) {
        if (own->load(locale, QStringLiteral("quarrystone"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(own);
            return own->filePath();
        }
    }
    delete own;
    return {};
}

} // namespace qs::i18n
