#include "run/ModrinthPack.h"

#include "packs/Modrinth.h"
#include "platform/zip/ZipArchive.h"

#include <QCryptographicHash>
#include <QHash>
#include <QString>

namespace qs {

packs::PackCatalogue readModrinthPack(const QByteArray &bytes)
{
    const zip::ZipArchive archive = zip::ZipArchive::fromBytes(bytes);
    const packs::ModrinthIndex index = packs::readModrinthIndex(archive);
    const QList<packs::OverrideFile> client =
        packs::modrinthOverrides(archive.entries(), packs::InstanceSide::Client);
    const QList<packs::OverrideFile> server =
        packs::modrinthOverrides(archive.entries(), packs::InstanceSide::Server);
    QHash<QString, QString> sha256;
    for (const QList<packs::OverrideFile> *files : {&client, &server}) {
        for (const packs::OverrideFile &file : *files) {
            if (sha256.contains(file.entry) || !file.path.ok())
                continue;
            const zip::Entry *entry = archive.find(file.entry);
            if (!entry)
                continue;
            QCryptographicHash digest(QCryptographicHash::Sha256);
            archive.read(*entry, [&digest](const char *data, qint64 length) {
                digest.addData(QByteArrayView(data, length));
            });
            sha256.insert(file.entry, QString::fromLatin1(digest.result().toHex()));
        }
    }
    return packs::modrinthCatalogue(index, client, server, sha256);
}

} // namespace qs
