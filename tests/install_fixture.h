#pragma once
// The install job's test fixture: a temporary instance folder, a loopback server for its files,
// and ways to look at what the job left there.
#include "install/InstallJob.h"
#include "install/InstanceRecord.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace qs::test {

using Status = EntryResult::Status;

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class InstallJobTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // A proxy from the environment must not stand between the tests and their server.
        qputenv("no_proxy", "127.0.0.1");
        ASSERT_TRUE(QDir().mkpath(instance()));
    }

    QString instance() const { return tempPath(QStringLiteral("instance")); }
    // The instance folder as the job is given it: instance() unless a test names it otherwise
    // (relative to the working folder, say).
    QString m_given;
    QString at(const QString &relative) const { return QDir(instance()).filePath(relative); }

    // Serves `body` at `path` and returns an entry for it without integrity data.
    ModEntry serve(const QString &path, const QByteArray &body,
                   const QString &type = QStringLiteral("Mod"), const QByteArray &headers = {})
    {
        m_server.route(path, Reply::status(200, "OK", body, headers));
        ModEntry entry;
        entry.title = path;
        entry.modType = type;
        entry.url = m_server.url(path);
        return entry;
    }

    // The same, with the body's SHA-256 and size declared.
    ModEntry serveHashed(const QString &path, const QByteArray &body,
                         const QString &type = QStringLiteral("Mod"))
    {
        ModEntry entry = serve(path, body, type);
        entry.sha256 = sha256Of(body);
        entry.size = body.size();
        return entry;
    }

    InstallResult install(const QList<ModEntry> &entries, const InstallOptions &options = {})
    {
        InstallJob job;
        QSignalSpy finished(&job, &InstallJob::finished);
        job.start(entries, m_given.isEmpty() ? instance() : m_given, options);
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(30000));
        }
        EXPECT_EQ(finished.size(), 1);
        return finished.isEmpty() ? InstallResult{} : finished.first().at(0).value<InstallResult>();
    }

    static QList<Status> statuses(const InstallResult &result)
    {
        QList<Status> list;
        for (const EntryResult &item : result.items)
            list.append(item.status);
        return list;
    }

    int fileRequests() const { return int(m_server.requests().size()); }

    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Appends to a file and gives it a later time, as an editor does.
    void edit(const QString &relative, const QByteArray &more) const
    {
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(more);
        ASSERT_TRUE(file.setFileTime(QFileInfo(file).lastModified().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList filesIn(const QString &relative) const
    {
        return QDir(at(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QStringList recordedPaths() const
    {
        QString warning;
        QStringList paths;
        for (const RecordedFile &file : InstanceRecord::load(instance(), &warning).files())
            paths.append(file.path);
        EXPECT_EQ(warning, QString());
        paths.sort();
        return paths;
    }

    // The backup folders, oldest first.
    QStringList backupFolders() const
    {
        return QDir(at(QStringLiteral(".quarrystone/removed")))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A file's modification time and contents.
    std::string stamp(const QString &relative) const
    {
        return QByteArray::number(QFileInfo(at(relative)).lastModified().toMSecsSinceEpoch())
                   .toStdString() +
               ' ' + readFile(at(relative)).toStdString() + '\n';
    }

    // Every file and folder of the instance, one line each: path, modification time and
    // contents; lines of paths starting with `leftOut` are left out.
    std::string tree(const QString &leftOut = {}) const
    {
        QStringList lines;
        QDirIterator it(instance(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString relative = QDir(instance()).relativeFilePath(info.filePath());
            if (!leftOut.isEmpty() && relative.startsWith(leftOut))
                continue;
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(relative,
                                  QString::number(info.lastModified().toMSecsSinceEpoch()),
                                  info.isDir() ? QStringLiteral("<folder>")
                                               : QString::fromUtf8(readFile(info.filePath()))));
        }
        lines.sort();
        return lines.join(u'\n').toStdString();
    }

    LoopbackServer m_server;
};

} // namespace qs::test
