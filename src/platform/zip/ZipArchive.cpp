#include "platform/zip/ZipArchive.h"

#include "platform/PrintableText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zip.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace qs::zip {

namespace {

QString shown(const QString &name)
{
    return escapeControls(name);
}

// The kind of a library error code met while opening an archive or reading an entry.
ErrorKind kindOfCode(int code)
{
    switch (code) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
        return ErrorKind::Open;
    case ZIP_ER_NOZIP:
        return ErrorKind::NotAnArchive;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return ErrorKind::Unsupported;
    default:
        return ErrorKind::Damaged;
    }
}

QString errorString(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

QString codeString(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = errorString(&error);
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void fail(ErrorKind kind, QString entry, QString detail = {}, qint64 size = 0,
                       qint64 limit = 0)
{
    throw ZipError(Problem{kind, std::move(entry), size, limit, std::move(detail)});
}

} // namespace

QString problemText(const Problem &p)
{
    const QString entry = shown(p.entry);
    switch (p.kind) {
    case ErrorKind::Open:
        return QStringLiteral("The archive could not be read");
    case ErrorKind::NotAnArchive:
        return QStringLiteral("This is not a ZIP archive");
    case ErrorKind::Damaged:
        if (entry.isEmpty())
            return QStringLiteral("The archive is damaged");
        return QStringLiteral("The archive's entry %1 is damaged").arg(entry);
    case ErrorKind::TooManyEntries:
        return QStringLiteral("The archive lists %1 entries, more than the %2 allowed")
            .arg(p.size)
            .arg(p.limit);
    case ErrorKind::TooLarge:
        return QStringLiteral("The archive's entries declare %1 bytes in all, more than the %2 "
                              "allowed")
            .arg(p.size)
            .arg(p.limit);
    case ErrorKind::EntryTooLarge:
        return QStringLiteral("The archive's entry %1 declares %2 bytes, more than the %3 allowed")
            .arg(entry)
            .arg(p.size)
            .arg(p.limit);
    case ErrorKind::Inflated:
        return QStringLiteral("The archive's entry %1 holds more than the %2 bytes it declares")
            .arg(entry)
            .arg(p.size);
    case ErrorKind::NoSuchEntry:
        return QStringLiteral("The archive holds no entry %1").arg(entry);
    case ErrorKind::Unsupported:
        return QStringLiteral("The archive's entry %1 is encrypted or compressed in a way that "
                              "cannot be read here")
            .arg(entry);
    }
    return {};
}

ZipError::ZipError(Problem problem)
    : Error(displayText(problemText(problem)), problem.detail), m_problem(std::move(problem))
{
}

struct ZipArchive::Impl
{
    QByteArray bytes; // what a buffer source reads; stays put while the archive is open
    zip_t *archive = nullptr;
    QList<Entry> entries;
    QHash<QString, qsizetype> byName;

    ~Impl()
    {
        if (archive)
            zip_discard(archive);
    }

    void readDirectory(const Limits &limits);
    void readEntry(const Entry &entry, const std::function<void(const char *, qint64)> &sink);
};

void ZipArchive::Impl::readDirectory(const Limits &limits)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        fail(ErrorKind::Damaged, {});
    if (count > limits.entries)
        fail(ErrorKind::TooManyEntries, {}, {}, count, limits.entries);
    qint64 total = 0;
    entries.reserve(qsizetype(count));
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_GUESS, &stat) != 0)
            fail(ErrorKind::Damaged, {}, errorString(zip_get_error(archive)));
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        if ((stat.valid & needed) != needed)
            fail(ErrorKind::Damaged, {});
        Entry entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.index = i;
        entry.isFolder = entry.name.endsWith(u'/');
        // Compared before any sum, as unsigned: a declared size near 2^64 must not wrap.
        if (stat.size > zip_uint64_t(limits.entry)) {
            const qint64 declared =
                qint64(std::min<zip_uint64_t>(stat.size, std::numeric_limits<qint64>::max()));
            fail(ErrorKind::EntryTooLarge, entry.name, {}, declared, limits.entry);
        }
        entry.size = qint64(stat.size);
        entry.compressedSize =
            qint64(std::min<zip_uint64_t>(stat.comp_size, std::numeric_limits<qint64>::max()));
        total += entry.size; // each at most limits.entry, at most limits.entries of them
        if (total > limits.total)
            fail(ErrorKind::TooLarge, {}, {}, total, limits.total);
        // Two entries of one name would let a reader and a check see different data.
        if (byName.contains(entry.name))
            fail(ErrorKind::Damaged, entry.name,
                 QStringLiteral("The archive lists this name twice."));
        byName.insert(entry.name, entries.size());
        entries.append(std::move(entry));
    }
}

void ZipArchive::Impl::readEntry(const Entry &entry,
                                 const std::function<void(const char *, qint64)> &sink)
{
    zip_file_t *file = zip_fopen_index(archive, entry.index, 0);
    if (!file) {
        zip_error_t *error = zip_get_error(archive);
        fail(kindOfCode(zip_error_code_zip(error)), entry.name, errorString(error));
    }
    struct Closer
    {
        zip_file_t *file;
        ~Closer() { zip_fclose(file); }
    } closer{file};

    // Each request asks for at most one byte past what is still declared: data that inflates
    // further is refused after that byte, without inflating the rest.
    constexpr qint64 kPiece = 256 * 1024;
    QByteArray buffer(qsizetype(std::min(kPiece, entry.size + 1)), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        const qint64 wanted = std::min<qint64>(buffer.size(), entry.size - got + 1);
        const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(wanted));
        if (n < 0) {
            zip_error_t *error = zip_file_get_error(file);
            fail(kindOfCode(zip_error_code_zip(error)), entry.name, errorString(error));
        }
        if (n == 0)
            break;
        if (got + n > entry.size)
            fail(ErrorKind::Inflated, entry.name, {}, entry.size);
        got += n;
        sink(buffer.constData(), n);
    }
    if (got != entry.size)
        fail(ErrorKind::Damaged, entry.name, codeString(ZIP_ER_INCONS));
}

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive &&) noexcept = default;
ZipArchive &ZipArchive::operator=(ZipArchive &&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive ZipArchive::fromBytes(QByteArray bytes, const Limits &limits)
{
    // An archive holds at least its end record; libzip would take no bytes for an empty one.
    if (bytes.isEmpty())
        fail(ErrorKind::NotAnArchive, {});
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(impl->bytes.constData(),
                                                    zip_uint64_t(impl->bytes.size()), 0, &error);
    if (source)
        impl->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!impl->archive) {
        if (source)
            zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        const QString detail = errorString(&error);
        zip_error_fini(&error);
        fail(kindOfCode(code), {}, detail);
    }
    zip_error_fini(&error);
    impl->readDirectory(limits);
    return ZipArchive(std::move(impl));
}

ZipArchive ZipArchive::fromFile(const QString &path, const Limits &limits)
{
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() == 0)
        fail(ErrorKind::NotAnArchive, {}, shown(path));
    auto impl = std::make_unique<Impl>();
    int code = ZIP_ER_OK;
    impl->archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!impl->archive)
        fail(kindOfCode(code), {}, shown(path) + QStringLiteral(": ") + codeString(code));
    impl->readDirectory(limits);
    return ZipArchive(std::move(impl));
}

const QList<Entry> &ZipArchive::entries() const
{
    return m_impl->entries;
}

const Entry *ZipArchive::find(const QString &name) const
{
    const auto at = m_impl->byName.constFind(name);
    return at == m_impl->byName.constEnd() ? nullptr : &m_impl->entries.at(*at);
}

QByteArray ZipArchive::read(const QString &name) const
{
    const Entry *entry = find(name);
    if (!entry)
        fail(ErrorKind::NoSuchEntry, name);
    return read(*entry);
}

QByteArray ZipArchive::read(const Entry &entry) const
{
    QByteArray data;
    // What is declared is only a claim: room for a large entry grows as its data arrives.
    data.reserve(qsizetype(std::min<qint64>(entry.size, qint64(64) << 20)));
    read(entry, [&data](const char *piece, qint64 size) { data.append(piece, qsizetype(size)); });
    return data;
}

void ZipArchive::read(const Entry &entry,
                      const std::function<void(const char *, qint64)> &sink) const
{
    m_impl->readEntry(entry, sink);
}

} // namespace qs::zip
