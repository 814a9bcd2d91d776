#pragma once

#include "install/Undo.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace qs {

// Runs the undo of an instance's last update on a thread of its own, so that the window stays
// responsive while files move; finished() comes back on the thread that started it.
class UndoCommand : public QObject
{
    Q_OBJECT
public:
    explicit UndoCommand(QObject *parent = nullptr);
    ~UndoCommand() override; // waits for an undo still running: it is never stopped halfway

    // Starts undoing the last update of `instance`; does nothing while one runs.
    // With the shared file cache (CacheSize 0: off), which keeps the files the undo moves away.
    void start(const QString &instance, const QString &cacheFolder = {}, qint64 cacheMaxBytes = 0);
    bool isRunning() const { return m_thread != nullptr; }

signals:
    void finished(const qs::UndoResult &result);

private:
    void threadEnded();

    std::unique_ptr<QThread> m_thread;
    UndoResult m_result;
};

// What the window tells after an undo that ran: "Undid the update of <time>: 2 restored,
// 1 removed, 0 kept, 0 failed." then a line per file, relative to `instance`, with its reason,
// and the backup folder it used.
QString undoOutcomeText(const UndoResult &result, const QString &instance);

// A record's UTC time ("2026-12-15T10:20:30Z") in this computer's time zone, as people read
// it: "2026-12-15 11:20:30"; the text as it is when it is no such time.
QString localTimeText(const QString &utc);

// What Undo Last Update asks before it starts, from its dry run: which update it undoes, what
// it puts back and what it takes away.
QString undoQuestionText(const UndoResult &dryRun);

} // namespace qs
