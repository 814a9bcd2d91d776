#pragma once

#include "platform/BlockPipe.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace qs::download {

// `name` in `folder`: one "/" between them unless the folder ends in a delimiter already.
QString joinPath(const QString &folder, const QString &name);

// Where the body of one download goes: a temporary file beside the target, created on the
// first byte (or at commit, for an empty body), and renamed over the target only by commit().
// A sink that is neither committed nor kept removes its temporary file; the target is never
// touched then.
// The bytes of a body larger than a block are written on a thread of their own while the
// caller receives the next ones. prepare(), commit(), flush(), keep() and wroteAll() wait for
// that thread first (and tell its failure); restart(), resume() and discard() stop it.
class FileSink
{
public:
    // With a `partStem` (".a.jar") the temporary file is named "<stem>.<random>.part", so that
    // its name tells whose it is and no other run's file is ever taken over; without one, or
    // when such a name is too long, it is ".download-<random>.part".
    FileSink(QString folder, QString target, QString partStem = {});
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // False with error() set when the file cannot be created or written. Small pieces are
    // gathered into blocks of kWriteBlock first, and the file is created once the first block
    // is full: a failure to create or write it may be told by a later call (write(),
    // prepare(), flush(), keep() or commit(), which all write what is gathered; wroteAll()
    // too, once the file exists).
    bool write(const char *data, qint64 size);

    // Makes the file live: flushes it to the disk, moves a file already at the target to
    // `backup` (when given; its folders are made), gives it the replaced file's permissions,
    // and renames it over the target. The folder itself is flushed by the caller
    // (fs::syncFolder), once for all the files a batch put there. False with error() set; the
    // target is then as it was.
    bool commit(const QString &backup = {}, const QString &backupBelow = {});

    // Makes sure the temporary file exists (a small or empty body has written nothing yet)
    // and holds every byte taken; false with error() set when it cannot be created or
    // written. Then the file must not go live.
    bool prepare();
    // Creates the temporary file now, when it does not exist yet (its name is needed), without
    // waiting for what was gathered to be written: that is handed on as any later byte is.
    // False with error() set when it cannot be created.
    bool createFile();
    // Tells commit() that the file's data is on the disk already (the whole file system was
    // flushed after its last write), so it need not flush the file itself.
    void markSynced();
    // The temporary file's path; "" before the first write or prepare().
    QString temporaryPath() const { return m_file.fileName(); }

    // Removes the temporary file; the target is left as it was.
    void discard();

    // From the next byte taken on, every byte is handed to `tap` too, in order and each once:
    // on the thread that writes it, or once the sink writes on a thread of its own, on a second
    // thread beside that one, from the same blocks; a write that fails does not stop it. wroteAll()
    // then writes every byte, creating the file if need be, so that `tap` has had them all when it
    // returns. For a caller that would otherwise copy the body once more to hash it. Only while
    // nothing taken waits to be written (written() is 0, or right after resume()). restart(),
    // resume() and discard() forget it.
    using Tap = std::function<void(const char *data, qint64 size)>;
    void tapWith(Tap tap);

    // Continues the existing file `partName` in the folder after its first `offset` bytes
    // (anything beyond them is cut off). False when it cannot be opened so.
    bool resume(const QString &partName, qint64 offset);
    // Forgets what was written: the file starts over empty.
    bool restart();
    // Flushes and closes the temporary file and leaves it in place for a later resume; false
    // (nothing kept) when what was gathered cannot be written.
    bool keep();
    // Flushes what was written so far to the disk. False with error() set.
    bool flush();
    // The body is complete: starts the disk's writeback of its last bytes without waiting for
    // it, unless they are few (a small file is left to the flush of its group), so that the
    // flush before going live finds little left. A body smaller than a block stays in memory,
    // without a file, until prepare() or commit(): the thread that makes it live writes it. While
    // the body comes, write() does the same every kWritebackStep bytes. Nothing where the system
    // has no such request. Writes what was gathered first: false with error() set when that fails.
    bool wroteAll();
    static constexpr qint64 kWritebackStep = 4LL << 20;
    static constexpr qint64 kWritebackLeast = 256LL << 10;
    static constexpr qint64 kWriteBlock = 256LL << 10;
    // A piece at least this large is not gathered once the file exists.
    static constexpr qint64 kDirectWrite = 64LL << 10;
    // The temporary file, once created; "" before.
    QString partPath() const { return m_file.fileName(); }
    // The bytes taken by write(), gathered ones included.
    qint64 written() const { return m_written; }
    // True once commit() has moved an older file to its backup.
    bool backedUp() const { return m_backedUp; }
    // Where the older file went: the backup path, numbered when that name was taken.
    const QString &backupPath() const { return m_backupPath; }
    const QString &error() const { return m_error; }

private:
    bool open();
    bool create();
    bool fail(const QString &error);
    void startWriteback();
    bool writeOut(const char *data, qint64 size);
    bool writePending();
    // Hands bytes to the open file: to the thread that writes the body, once there is one.
    bool put(const char *data, qint64 size);
    // Whether put() hands bytes to a thread (one can be had).
    bool writesBehind() const;
    void startBehind();
    // Waits for the thread to write every byte handed to it; false with error() set when a
    // write failed.
    bool settle();
    // Stops the thread without writing what it holds.
    void dropBehind();

    QString m_folder;
    QString m_target;
    QString m_partStem;
    QFile m_file;
    qint64 m_written = 0;
    qint64 m_onDisk = 0;        // handed to the system; the rest waits in m_pending
    QByteArray m_pending;       // bytes gathered for the next block
    qint64 m_writebackFrom = 0; // the writeback was started for the bytes before
    QString m_error;
    QString m_backupPath;
    bool m_committed = false;
    bool m_kept = false;
    bool m_backedUp = false;
    bool m_synced = false;
    // A body large enough to fill a block is written on a thread of its own (BlockPipe) while
    // this one receives the next bytes; its state is read back only once it has finished.
    struct Behind
    {
        int fd = -1;
        qint64 onDisk = 0;
        qint64 writebackFrom = 0;
        // The errno of a write that failed; 0 while none did. Also read by the caller's
        // thread, which stops taking bytes once it is set.
        std::atomic<int> error{0};
    };
    std::unique_ptr<BlockPipe> m_behind;
    Behind m_behindState;
    bool m_noBehind = false; // no thread could be had
    Tap m_tap;
};

} // namespace qs::download
