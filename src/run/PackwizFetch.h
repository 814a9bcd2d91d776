#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>

namespace qs {

namespace http {
class HttpClient;
}

// Reads the document at `relative` beside the pack's own address, whole: the one way a pack's
// further documents are read, from the web or from files beside a local pack. Throws Error
// when it cannot be read.
using ReadBeside = std::function<QByteArray(const QString &relative)>;

// The most a packwiz pack may make this program fetch beside pack.toml: the index, and the
// metafiles it lists (each a few hundred bytes).
inline constexpr qint64 kMaxPackwizIndexBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxPackwizMetafileBytes = 1024 * 1024;
inline constexpr int kMaxPackwizMetafiles = 20000;

// Reads beside `packAddress` (a web address, with `client`, whose time limit holds for each
// request and whose connection is kept between them; or a local file's path); `cancelled`
// (may be null) aborts a request. A body cut short of its Content-Length is an Error.
ReadBeside readBeside(http::HttpClient &client, const QString &packAddress,
                      const std::atomic<bool> *cancelled);

// The documents a packwiz pack.toml names, by their paths relative to it: its index, checked
// against the hash pack.toml states, and every metafile the index lists (an entry whose path
// breaks the path rule or that is kept on CurseForge is not fetched: it fails on its own).
// Throws packs::PackError for a pack.toml, an index or a count of metafiles that cannot be
// used (a pack-format newer than 1.x, an index whose hash does not match, more than
// kMaxPackwizMetafiles), Error for a document that cannot be read.
QMap<QString, QByteArray> fetchPackwizDocuments(const QByteArray &packToml, const ReadBeside &read);

} // namespace qs
