#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qs::zip {

// Why an archive, or one of its entries, could not be read.
enum class ErrorKind
{
    Open,           // the file could not be opened or read
    NotAnArchive,   // the bytes are not a ZIP archive
    Damaged,        // the archive's directory or an entry's data is inconsistent or corrupt
    TooManyEntries, // the archive lists more entries than Limits::entries
    TooLarge,       // its entries declare more bytes in all than Limits::total
    EntryTooLarge,  // one entry declares more bytes than Limits::entry
    Inflated,       // an entry's data inflates past the size it declares (a ZIP bomb)
    NoSuchEntry,    // the archive holds no entry of that name
    Unsupported,    // an entry is encrypted, or compressed by a method this build cannot read
};

// A failure with its datum: the entry concerned ("" for the archive as a whole), the sizes
// that broke a limit, and the library's own words when it gave some.
struct Problem
{
    ErrorKind kind = ErrorKind::Damaged;
    QString entry = {};
    qint64 size = 0;  // TooManyEntries: the count; TooLarge, EntryTooLarge: the declared bytes;
                      // Inflated: the declared size the data went past
    qint64 limit = 0; // the limit that was broken; 0 when none was
    QString detail = {};
};

// The sentence people are shown for a problem, e.g. "The archive's entry mods/a.jar holds more
// than the 1024 bytes it declares." Entry names are shown with controls escaped.
QString problemText(const Problem &problem);

// A failure to read an archive: problemText() as the message, the detail as its explanation.
class ZipError : public Error
{
public:
    explicit ZipError(Problem problem);
    const Problem &problem() const noexcept { return m_problem; }
    ErrorKind kind() const noexcept { return m_problem.kind; }

private:
    Problem m_problem;
};

// What an archive may declare before it is refused as a whole, at opening.
struct Limits
{
    qint64 entries = 100'000;
    qint64 entry = qint64(512) << 20; // bytes one entry may inflate to
    qint64 total = qint64(4) << 30;   // bytes all entries may inflate to together
};

struct Entry
{
    QString name;    // as stored, in UTF-8 (names without the UTF-8 flag are guessed)
    qint64 size = 0; // the inflated size the archive declares
    qint64 compressedSize = 0;
    bool isFolder = false; // the name ends with "/"
    quint64 index = 0;     // its place in the archive's directory
};

// A ZIP archive opened for reading: its directory is read at opening and checked against the
// limits; an entry's bytes are read only when asked for, and never more than it declares. An
// archive from a file is read from the file as needed, never loaded whole. One thread at a
// time: the underlying handle keeps a position.
class ZipArchive
{
public:
    // Throws ZipError when the bytes or file are no archive, or their directory breaks a limit.
    static ZipArchive fromBytes(QByteArray bytes, const Limits &limits = {});
    static ZipArchive fromFile(const QString &path, const Limits &limits = {});

    ZipArchive(ZipArchive &&) noexcept;
    ZipArchive &operator=(ZipArchive &&) noexcept;
    ~ZipArchive();

    // Every entry, folders included, in the archive's order.
    const QList<Entry> &entries() const;
    // The entry of exactly that name; null when there is none.
    const Entry *find(const QString &name) const;

    // The entry's bytes. Throws ZipError: NoSuchEntry, Inflated when the data goes past its
    // declared size (nothing past it is inflated), Damaged when it falls short or its checksum
    // fails, Unsupported.
    // `entry` is one of this archive's entries().
    QByteArray read(const QString &name) const;
    QByteArray read(const Entry &entry) const;
    // The same, handing the bytes to `sink` in pieces as they inflate: for entries written
    // straight to a file. The pieces handed out before a throw are the start of the data.
    void read(const Entry &entry, const std::function<void(const char *, qint64)> &sink) const;

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace qs::zip
