#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace qs::job {

// Where a job's transfer stands, sent to the owner's thread a few times a second at most. A job
// that moves files (a download batch, an install) reports in this one shape, so that a single
// progress view can follow any of them.
struct Progress
{
    int fileNumber = 0; // from 1
    int fileCount = 0;
    QString fileName;
    QString host; // with ":port" when the URL names one
    qint64 received = 0;
    qint64 total = -1; // -1 when no length was announced
    double bytesPerSecond = 0;

    // The batch as a whole.
    int filesDone = 0;        // files that have ended, well or not
    qint64 batchReceived = 0; // bytes received for all files so far
    qint64 batchTotal = -1;   // the sum of the sizes known so far (declared or announced);
                              // -1 while none is known
    double batchBytesPerSecond = 0;
    QStringList inFlight = {}; // the names of the files downloading now
    QString note = {};         // a passing remark, e.g. why the batch waits; "" for none
};

} // namespace qs::job

Q_DECLARE_METATYPE(qs::job::Progress)
