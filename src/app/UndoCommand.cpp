#include "app/UndoCommand.h"

#include "app/OutcomeText.h"
#include "platform/cache/FileCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

namespace qs {

UndoCommand::UndoCommand(QObject *parent) : QObject(parent) {}

UndoCommand::~UndoCommand()
{
    if (m_thread)
        m_thread->wait();
}

void UndoCommand::start(const QString &instance, const QString &cacheFolder, qint64 cacheMaxBytes)
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this, instance, cacheFolder, cacheMaxBytes] {
        const cache::FileCache files(cacheFolder, cacheMaxBytes);
        m_result = undoLastGeneration(instance, false, &files);
    }));
    connect(m_thread.get(), &QThread::finished, this, &UndoCommand::threadEnded,
            Qt::QueuedConnection);
    m_thread->start();
}

void UndoCommand::threadEnded()
{
    m_thread->wait();
    m_thread.reset();
    emit finished(m_result);
}

QString undoOutcomeText(const UndoResult &result, const QString &instance)
{
    using Status = UndoItem::Status;
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("qs::UndoCommand", text);
    };
    int counts[4] = {};
    QString lines;
    const QDir folder(instance);
    for (const UndoItem &item : result.items) {
        ++counts[int(item.status)];
        const char *word = item.status == Status::Restored  ? "restored"
                           : item.status == Status::Removed ? "removed"
                           : item.status == Status::Kept    ? "kept"
                                                            : "failed";
        lines += u'\n' + tr(word) + QStringLiteral("  ") + folder.relativeFilePath(item.path);
        if (!item.reason.isEmpty())
            lines += QStringLiteral(": ") + item.reason;
    }
    QString text = tr("Undid the update of %1: %2 restored, %3 removed, %4 kept, %5 failed.")
                       .arg(localTimeText(result.undone))
                       .arg(counts[int(Status::Restored)])
                       .arg(counts[int(Status::Removed)])
                       .arg(counts[int(Status::Kept)])
                       .arg(counts[int(Status::Failed)]);
    if (result.resumed)
        text = tr("An undo that was stopped before it was done has been finished.") + u'\n' + text;
    text += u'\n' + lines;
    if (!result.backupFolder.isEmpty())
        text += QStringLiteral("\n\n") +
                tr("Backups in %1").arg(QDir::toNativeSeparators(result.backupFolder));
    return text;
}

QString localTimeText(const QString &utc)
{
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODate);
    if (!time.isValid())
        return utc;
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString undoQuestionText(const UndoResult &dryRun)
{
    qsizetype back = 0;
    qsizetype away = 0;
    for (const UndoItem &item : dryRun.items) {
        if (item.status == UndoItem::Status::Restored)
            ++back;
        else if (item.status == UndoItem::Status::Removed)
            ++away;
    }
    return QCoreApplication::translate("qs::UndoCommand",
                                       "Undo the update of %1?\n\nIt puts back %2 and takes "
                                       "away %3 that the update added; they go to a backup "
                                       "folder.")
        .arg(localTimeText(dryRun.undone), fileCountText(back), fileCountText(away));
}

} // namespace qs
