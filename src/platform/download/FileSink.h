#pragma once

#include <QFile>
#include <QString>

namespace qs::download {

// Where the body of one download goes: a temporary file beside the target, created on the
// first byte (or at commit, for an empty body), and renamed over the target only by commit().
// A sink that is not committed removes its temporary file; the target is never touched then.
class FileSink
{
public:
    FileSink(QString folder, QString target);
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // False with error() set when the file cannot be created or written.
    bool write(const char *data, qint64 size);

    // Makes the file live: flushes it to the disk, moves a file already at the target to
    // `backup` (when given; its folders are made), gives it the replaced file's permissions,
    // and renames it over the target. The folder itself is flushed by the caller
    // (fs::syncFolder), once for all the files a batch put there. False with error() set; the
    // target is then as it was.
    bool commit(const QString &backup = {});

    // Makes sure the temporary file exists (an empty body has written nothing); false with
    // error() set when it cannot be created.
    bool prepare();
    // Tells commit() that the file's data is on the disk already (the whole file system was
    // flushed after its last write), so it need not flush the file itself.
    void markSynced();
    // The temporary file's path; "" before the first write or prepare().
    QString temporaryPath() const { return m_file.fileName(); }

    // Removes the temporary file; the target is left as it was.
    void discard();

    qint64 written() const { return m_written; }
    // True once commit() has moved an older file to its backup.
    bool backedUp() const { return m_backedUp; }
    const QString &error() const { return m_error; }

private:
    bool open();
    bool create();
    bool fail(const QString &error);

    QString m_folder;
    QString m_target;
    QFile m_file;
    qint64 m_written = 0;
    QString m_error;
    bool m_committed = false;
    bool m_backedUp = false;
    bool m_synced = false;
};

} // namespace qs::download
