#include "run/PackwizFetch.h"

#include "packs/PackError.h"
#include "packs/Packwiz.h"
#include "packs/PackwizCatalogue.h"
#include "platform/Error.h"
#include "platform/http/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace qs {

namespace {

bool isWeb(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QByteArray readFileBounded(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QCoreApplication::translate("qs::PackwizFetch", "Cannot read %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    QByteArray bytes = file.read(limit + 1);
    return bytes;
}

// Refuses a document longer than it may be.
QByteArray bounded(QByteArray bytes, qint64 limit, const QString &document)
{
    if (bytes.size() > limit) {
        packs::Problem problem{packs::Fault::TooLarge, document};
        problem.size = bytes.size();
        problem.limit = limit;
        throw packs::PackError(problem);
    }
    return bytes;
}

} // namespace

ReadBeside readBeside(http::HttpClient &client, const QString &packAddress,
                      const std::atomic<bool> *cancelled)
{
    return [&client, packAddress, cancelled](const QString &relative) -> QByteArray {
        const QString address = packs::addressBeside(packAddress, relative);
        if (!isWeb(packAddress))
            return readFileBounded(address, kMaxPackwizIndexBytes);
        client.getUtf8(address, cancelled);
        if (const std::optional<http::HttpClient::BodyCut> cut = client.lastCut())
            throw Error(cut->text());
        return client.lastBody(); // the bytes as served, which the pack's hashes cover
    };
}

QMap<QString, QByteArray> fetchPackwizDocuments(const QByteArray &packToml, const ReadBeside &read)
{
    using namespace packs;
    const PackwizPack pack = parsePackToml(packToml);
    if (!pack.indexFile.ok())
        throw PackError(Problem{Fault::BadValue, QStringLiteral("pack.toml"),
                                QStringLiteral("index.file"), pack.indexFile.raw});
    QMap<QString, QByteArray> documents;
    const QString indexPath = packwizIndexPath(pack);
    const QByteArray index = bounded(read(indexPath), kMaxPackwizIndexBytes, indexPath);
    checkDocumentHash(index, pack.indexHashFormat, pack.indexHash, indexPath);
    documents.insert(indexPath, index);

    QList<QString> metafiles;
    for (const PackwizIndexEntry &entry : parsePackwizIndex(index, indexPath).files) {
        if (entry.metafile && entry.file.ok() && !entry.curseForge())
            metafiles.append(packwizMetafilePath(pack, entry));
    }
    if (metafiles.size() > kMaxPackwizMetafiles) {
        Problem problem{Fault::TooManyFiles, indexPath};
        problem.size = metafiles.size();
        problem.limit = kMaxPackwizMetafiles;
        throw PackError(problem);
    }
    for (const QString &path : metafiles) {
        if (!documents.contains(path))
            documents.insert(path, bounded(read(path), kMaxPackwizMetafileBytes, path));
    }
    return documents;
}

} // namespace qs
