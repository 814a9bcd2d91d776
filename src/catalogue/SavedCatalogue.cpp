#include "catalogue/SavedCatalogue.h"

#include "platform/Error.h"
#include "platform/JsonText.h"
#include "platform/fs/FileLock.h"
#include "platform/http/Charset.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace qs {

namespace {

constexpr int kFormat = 1;

QString savedFile(const QString &cacheFolder, const QString &url)
{
    return savedCatalogueFolder(cacheFolder, url) + QStringLiteral("/catalogue.json");
}

QString bytesText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray textBytes(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

} // namespace

QString savedCatalogueFolder(const QString &cacheFolder, const QString &url)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(cacheFolder).filePath(QStringLiteral("catalogues/") + QString::fromLatin1(digest));
}

QString saveCatalogue(const QString &cacheFolder, const QString &url,
                      const FetchedCatalogue &fetched)
{
    if (cacheFolder.isEmpty())
        return QStringLiteral("no cache folder");
    const QString folder = savedCatalogueFolder(cacheFolder, url);
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
    // Written as QJsonDocument wrote the same object (compact, members by key), without the
    // body as a QString and a QJsonObject first: this runs before every install.
    JsonText saved(JsonText::Style::Compact);
    saved.beginObject();
    saved.key("body");
    saved.value(QLatin1StringView(fetched.body.toBase64()));
    saved.key("contentType");
    saved.value(QLatin1StringView(fetched.contentType));
    if (!fetched.documents.isEmpty()) {
        QJsonObject documents;
        for (auto it = fetched.documents.cbegin(); it != fetched.documents.cend(); ++it)
            documents.insert(it.key(), bytesText(it.value()));
        saved.key("documents");
        saved.value(documents);
    }
    saved.key("etag");
    saved.value(QLatin1StringView(fetched.etag));
    saved.key("format");
    saved.value(kFormat);
    saved.key("lastModified");
    saved.value(QLatin1StringView(fetched.lastModified));
    saved.key("saved");
    saved.value(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    saved.key("signature");
    saved.value(QLatin1StringView(fetched.signature.toBase64()));
    saved.key("url");
    saved.value(url.trimmed());
    saved.endObject();
    // QSaveFile writes beside the target under another name and renames it over the old one.
    QSaveFile file(savedFile(cacheFolder, url));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    fs::markInUse(file.handle()); // a killed run's is cleared by the next one
    file.write(saved.take());
    if (!file.commit())
        return file.errorString();
    return {};
}

QString noSavedCatalogueText(const QString &url)
{
    return QCoreApplication::translate("qs::SavedCatalogue",
                                       "No catalogue from %1 has been saved for working offline.")
        .arg(url.trimmed());
}

FetchedCatalogue savedCatalogue(const QString &cacheFolder, const QString &url,
                                const QString &pinnedKey, CatalogueForm form)
{
    const auto none = [&url] {
        return Error(noSavedCatalogueText(url),
                     QCoreApplication::translate("qs::SavedCatalogue",
                                                 "Load it once while online to work offline."));
    };
    if (cacheFolder.isEmpty())
        throw none();
    QFile file(savedFile(cacheFolder, url));
    if (!file.open(QIODevice::ReadOnly))
        throw none();
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    // A copy changed or damaged since it was saved is not one that was never saved: under a
    // pinned key it is a signature that cannot be checked.
    if (saved.value(QStringLiteral("format")).toInt() != kFormat) {
        if (!pinnedKey.isEmpty())
            throw SignatureError(QStringLiteral("the saved catalogue is damaged, so its signature "
                                                "cannot be checked"));
        throw Error(QCoreApplication::translate("qs::SavedCatalogue",
                                                "The catalogue saved from %1 for working offline "
                                                "is damaged.")
                        .arg(url.trimmed()),
                    QCoreApplication::translate("qs::SavedCatalogue",
                                                "Load it once while online to work offline."));
    }
    if (saved.value(QStringLiteral("url")).toString() != url.trimmed())
        throw none();
    FetchedCatalogue fetched;
    fetched.body = textBytes(saved.value(QStringLiteral("body")));
    fetched.signature = textBytes(saved.value(QStringLiteral("signature")));
    fetched.contentType = saved.value(QStringLiteral("contentType")).toString().toLatin1();
    fetched.etag = saved.value(QStringLiteral("etag")).toString().toLatin1();
    fetched.lastModified = saved.value(QStringLiteral("lastModified")).toString().toLatin1();
    const QJsonObject documents = saved.value(QStringLiteral("documents")).toObject();
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it)
        fetched.documents.insert(it.key(), textBytes(it.value()));
    // Checked as when it arrived: the pinned key of now must vouch for these bytes.
    if (!pinnedKey.isEmpty() && fetched.signature.isEmpty())
        throw SignatureError(QStringLiteral("no signature was saved with the catalogue"));
    verifySignature(fetched, pinnedKey);
    if (form == CatalogueForm::Utf8)
        fetched.utf8 = http::decodeBodyToUtf8(fetched.body, fetched.contentType);
    else
        fetched.text = http::decodeBody(fetched.body, fetched.contentType);
    return fetched;
}

QString clearSavedCatalogues(const QString &cacheFolder)
{
    if (cacheFolder.isEmpty())
        return {};
    QDir folder(QDir(cacheFolder).filePath(QStringLiteral("catalogues")));
    if (!folder.exists() || folder.removeRecursively())
        return {};
    return QCoreApplication::translate("qs::SavedCatalogue", "%1: not every saved catalogue "
                                                             "could be removed")
        .arg(QDir::toNativeSeparators(folder.path()));
}

} // namespace qs
