#pragma once

#include "platform/download/ContentCheck.h"
#include "platform/job/Progress.h"
#include "platform/net/Net.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <utility>

namespace qs::download {

// One file to fetch: the URL and the file it becomes, with what is known about it beforehand.
struct Request
{
    QString url;
    // The target file; "" when the caller could work none out (see `refusal`).
    QString path;
    // The folder the target lies in as the caller names it, for the texts that show it ("" to
    // take it from `path`): "Mods/" and "Mods" name the same folder but read differently.
    QString folder = {};
    // Why no target could be worked out: the item fails with this when its turn comes.
    QString refusal = {};
    // What the bytes must be; a body that differs fails the item and is never made live.
    ExpectedContent expected = {};
    // Validators of the copy on disk from its last download: when either is set the request
    // is conditional, and "304 Not Modified" leaves the file as it is (NotModified).
    QByteArray ifNoneMatch = {};
    QByteArray ifModifiedSince = {};
    // When set, a file already at the target is moved here (folders made) just before the
    // new one replaces it; below `backupBelow` (when set) no folder is reached through a link.
    QString backupPath = {};
    QString backupBelow = {};
    // Other addresses of the same file, tried in order after `url` when it fails (after its
    // retries), answers 404 or 410, or sends bytes that fail `expected`. The target's name
    // comes from `path` alone.
    QStringList mirrors = {};
    // The address the validators came from ("" for `url`): it is asked first, and it alone
    // conditionally. When it is none of the request's addresses the request is not
    // conditional.
    QString validatorsFrom = {};
};

// True when `file` names an entry directly inside `folder`: not "", not the folder itself, not
// one in a folder above or below it. Nothing is ever written for a target that is not.
bool isFileInFolder(const QString &file, const QString &folder);

// The request for `url` into the target `file` inside `folder` (both as the caller names them).
// A `file` that is not directly inside `folder` (an empty one, for a URL that names no usable
// file) gives a request that fails with that reason when its turn comes.
Request requestInto(const QString &url, const QString &folder, const QString &file);

// Where the batch stands, sent to the owner's thread a few times a second at most.
using Progress = job::Progress;

struct ItemResult
{
    enum class Status
    {
        Downloaded,  // the file was downloaded, checked and is live
        NotModified, // the server said the file on disk is current ("304 Not Modified")
        Failed,
        Cancelled, // stopped by a cancel while it downloaded
    };
    Status status = Status::Failed;
    QString url;
    QString path;                               // the target file, when one was known
    QString reason;                             // why it failed or was cancelled; empty otherwise
    net::ErrorKind kind = net::ErrorKind::None; // what kind of failure `reason` tells
    int httpStatus = 0;                         // of an HttpStatus failure: the status code
    // Of a downloaded file: what was written, and the server's validators for it.
    qint64 size = -1;
    QString sha256 = {};
    QByteArray etag = {};
    QByteArray lastModified = {};
    QString backup = {}; // where an older file at the target went; "" when none was moved
    // The address whose bytes (or "304 Not Modified") settled the item: `url` or a mirror.
    QString servedFrom = {};
};

struct BatchResult
{
    // One result per item tried, in list order. After a cancel the items it stopped are
    // Cancelled (one after another: the last one listed) and the items never started are not
    // listed.
    QList<ItemResult> items;
    bool cancelled = false;
};

// How a batch runs.
struct BatchOptions
{
    // A file that receives no data for this long fails with "Read timed out.".
    std::chrono::seconds readTimeout{30};
    // A request still running after this long fails with net::overrunText() (kind Deadline)
    // and is tried again like a time-out, resumed where the server allows; each try has the
    // whole time again. 0: no limit.
    std::chrono::milliseconds timeout{net::kFileTimeout};
    // How often a transient failure is tried again (0 to 10).
    int retries = net::kDefaultRetries;
    // Multiplies every wait before a retry; tests make it small so that nothing waits for
    // seconds. The waits told in Progress::note are the real ones.
    double waitScale = 1.0;
    // How many files download at once (1 to 16). With 1 they come one after another over one
    // connection; with more they share one curl multi handle, at most this many connections
    // to a host (HTTP/2 streams where the server offers them), and the results still come
    // in list order.
    int jobs = 1;
    // How many conditional requests (a file on disk asked about with its validators) run at
    // once, downloads among them (1 to 16; 0: as many as `jobs`, and at least
    // kDefaultChecks). Answered "304 Not Modified" they move no file, so they run at once
    // also when the downloads come one after another; where the server speaks HTTP/2 they
    // share one connection. A check the server answers with a new version receives it in
    // that answer.
    int checks = 0;
    // The most bytes per second the batch takes as a whole; 0 for no limit. RatePacer holds
    // the batch to it over every body byte of every file; curl's own limit, an equal share of
    // it for each transfer, only smooths a transfer between the pacer's waits.
    qint64 maxBytesPerSecond = 0;
    // Told on the batch's thread as each item's result becomes final: in list order with one
    // file at a time, in the order they end with several.
    std::function<void(qsizetype index, const ItemResult &result)> itemEnded = {};
};

// The conditional requests at once when BatchOptions::checks does not say.
inline constexpr int kDefaultChecks = 6;

// True for a request that asks whether the file on disk is still current (its validators are
// set): a check, which BatchOptions::checks counts.
bool isCheck(const Request &request);

// The file name of the request's target: its path's last segment.
QString targetName(const Request &request);
// The folder of the request's target: as the caller named it, else its path up to the name.
QString targetFolder(const Request &request);

// The reason given for the item a cancel stopped.
QString cancelledReason();

// The reason of an item whose every address failed, each address with its own reason:
// "Every address failed: http://a/x.jar: 503 Service Unavailable; http://b/x.jar: 404 Not
// Found". With one address, that address's reason alone.
QString everyAddressFailedReason(const QList<std::pair<QString, QString>> &failures);

} // namespace qs::download

Q_DECLARE_METATYPE(qs::download::BatchResult)
