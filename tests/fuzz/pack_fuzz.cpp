// Bytes from anywhere -> a pack's format, its documents and an archive's entries. Property:
// nothing but the program's own errors is thrown; an entry is never handed out past the size
// it declares; every path read from a pack that passes the path rule is one it allows.
#include "fuzz/FuzzCheck.h"
#include "packs/Modrinth.h"
#include "packs/PackError.h"
#include "packs/PackFormat.h"
#include "packs/Packwiz.h"
#include "platform/zip/ZipArchive.h"

#include <optional>

namespace {

void checkPath(const qs::packs::CheckedPath &path)
{
    QS_FUZZ_CHECK(path.ok() == !path.path.isEmpty());
    if (path.ok())
        QS_FUZZ_CHECK(qs::packs::checkPackPath(path.path).path == path.path);
}

template <typename F> void guarded(F &&read)
{
    try {
        read();
    } catch (const qs::Error &) {
        // a refusal, with its text: what the property allows
    }
}

void readArchive(const QByteArray &bytes)
{
    // Small limits, so that a few bytes can declare more than may be read.
    const qs::zip::ZipArchive archive =
        qs::zip::ZipArchive::fromBytes(bytes, qs::zip::Limits{64, 1 << 20, 4 << 20});
    for (const qs::zip::Entry &entry : archive.entries()) {
        qint64 handedOut = 0;
        guarded([&] { archive.read(entry, [&](const char *, qint64 n) { handedOut += n; }); });
        QS_FUZZ_CHECK(handedOut <= entry.size);
    }
    for (const auto side : {qs::packs::InstanceSide::Client, qs::packs::InstanceSide::Server}) {
        guarded([&] {
            for (const qs::packs::OverrideFile &file :
                 qs::packs::modrinthOverrides(archive.entries(), side))
                checkPath(file.path);
        });
    }
    guarded([&] {
        for (const qs::packs::ModrinthFile &file : qs::packs::readModrinthIndex(archive).files)
            checkPath(file.path);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    guarded([&] { qs::packs::formatOf(bytes); });
    if (qs::packs::looksLikeZip(bytes)) {
        guarded([&] { readArchive(bytes); });
        return 0;
    }
    guarded([&] {
        for (const qs::packs::ModrinthFile &file : qs::packs::parseModrinthIndex(bytes).files)
            checkPath(file.path);
    });
    guarded([&] { checkPath(qs::packs::parsePackToml(bytes).indexFile); });
    guarded([&] {
        for (const qs::packs::PackwizIndexEntry &entry :
             qs::packs::parsePackwizIndex(bytes, QStringLiteral("index.toml")).files)
            checkPath(entry.file);
    });
    guarded([&] {
        checkPath(qs::packs::parsePackwizMetafile(bytes, QStringLiteral("mods/a.pw.toml")).path);
    });
    return 0;
}
