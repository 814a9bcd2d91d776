#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <utility>

// The ways the file cache copies a file, and reads one through while it hashes it.
namespace qs::cache {

// Shares the blocks of `from` with the empty file `to` where the file system can (btrfs, XFS,
// bcachefs): no bytes are copied. False where it cannot, or across file systems.
bool cloneInto(QFile &from, QFile &to);

enum class KernelCopy
{
    Done,
    Unsupported, // nothing was copied: the caller copies another way
    Failed,
};

// Copies `from` whole into the empty file `to` inside the system (copy_file_range), without a
// pass of the bytes through this process; the system may even share the blocks.
KernelCopy copyInKernel(QFile &from, QFile &to);

// Size and modification time: what tells that a file changed while it was copied.
std::pair<qint64, QDateTime> stamp(const QString &path);

// What reading a file whole came to: why it failed ("" when it did not), else its SHA-256.
struct ReadThrough
{
    QString failure;
    QString sha256;
};

// Reads `from` whole into `to` (unless it is null), hashing it beside the reading.
ReadThrough readThrough(QFile &from, QFile *to);

// Fills `copy` from `source` and hashes the copy's own bytes: a clone (`cloned`), which shares
// the blocks, is read back once to check them; otherwise the bytes are hashed as they are
// written.
ReadThrough copyChecked(QFile &source, QFile &copy, bool cloned);

} // namespace qs::cache
