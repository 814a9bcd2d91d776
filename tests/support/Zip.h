#pragma once

#include "support/Compressed.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace qs::test {

// A ZIP archive made by libzip, as a packing tool makes one: each (name, bytes) deflated, in
// order. A name ending with "/" is a folder. An archive that cannot be made fails the test and
// comes back empty.
inline QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &files)
{
    QTemporaryDir folder;
    const QByteArray path = (folder.path() + QStringLiteral("/made.zip")).toUtf8();
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    if (!archive)
        return {};
    for (const auto &[name, bytes] : files) {
        const QByteArray utf8 = name.toUtf8();
        if (name.endsWith(u'/')) {
            EXPECT_GE(zip_dir_add(archive, utf8.constData(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // libzip reads the buffer at zip_close(): a copy it frees itself.
        void *copy = malloc(size_t(std::max<qsizetype>(bytes.size(), 1)));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
        EXPECT_GE(zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of an archive written byte by byte, which may declare what its data is not.
struct RawEntry
{
    QByteArray name;
    QByteArray data;                       // the entry's real bytes, before compression
    bool deflate = true;                   // else stored
    std::optional<quint32> declaredSize{}; // the inflated size written; data.size() when unset
};

// A ZIP archive of the raw entries, the sizes and checksums written as each says (the checksum
// is always the real data's): for archives no packing tool would make.
inline QByteArray rawZip(const QList<RawEntry> &entries)
{
    auto le16 = [](QByteArray &out, quint32 v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    auto le32 = [&le16](QByteArray &out, quint32 v) {
        le16(out, v & 0xffff);
        le16(out, v >> 16);
    };
    QByteArray out;
    QByteArray directory;
    for (const RawEntry &e : entries) {
        const QByteArray stored = e.deflate ? compressed(e.data, -15) : e.data;
        const quint32 crc = quint32(
            crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size())));
        const quint32 size = e.declaredSize.value_or(quint32(e.data.size()));
        const quint32 offset = quint32(out.size());
        const quint32 method = e.deflate ? 8 : 0;
        le32(out, 0x04034b50);
        le16(out, 20);
        le16(out, 0x0800);
        le16(out, method);
        le32(out, 0);
        le32(out, crc);
        le32(out, quint32(stored.size()));
        le32(out, size);
        le16(out, quint32(e.name.size()));
        le16(out, 0);
        out.append(e.name);
        out.append(stored);

        le32(directory, 0x02014b50);
        le16(directory, 20);
        le16(directory, 20);
        le16(directory, 0x0800);
        le16(directory, method);
        le32(directory, 0);
        le32(directory, crc);
        le32(directory, quint32(stored.size()));
        le32(directory, size);
        le16(directory, quint32(e.name.size()));
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, 0);
        le32(directory, offset);
        directory.append(e.name);
    }
    const quint32 directoryAt = quint32(out.size());
    out.append(directory);
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint32(entries.size()));
    le16(out, quint32(entries.size()));
    le32(out, quint32(directory.size()));
    le32(out, directoryAt);
    le16(out, 0);
    return out;
}

} // namespace qs::test
