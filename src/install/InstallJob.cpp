#include "install/InstallJob.h"

#include "install/InstallBatch.h"
#include "install/InstallPlan.h"
#include "install/InstanceRecord.h"
#include "platform/Error.h"
#include "platform/fs/FileSystem.h"
#include "platform/hash/Hash.h"
#include "platform/ini/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <variant>

namespace qs {

namespace {

using download::ItemResult;
using download::WebCopyItem;
using Status = ItemResult::Status;

// Backup folders kept in ".quarrystone/removed"; older ones are deleted.
constexpr int kBackupsKept = 3;

QString backupsFolder(const QString &instance)
{
    return QDir(instance).filePath(QStringLiteral(".quarrystone/removed"));
}

// A new backup folder's path, named by the UTC time: "2026-12-15T10-20-30Z".
QString newBackupFolder(const QString &instance)
{
    const QString base = QDir(backupsFolder(instance))
                             .filePath(QDateTime::currentDateTimeUtc().toString(
                                 QStringLiteral("yyyy-MM-ddTHH-mm-ssZ")));
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    return folder;
}

void pruneBackups(const QString &instance)
{
    QDir folder(backupsFolder(instance));
    QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    while (names.size() > kBackupsKept)
        QDir(folder.filePath(names.takeFirst())).removeRecursively();
}

FileOnDisk lookAt(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

FileDigests readDigests(const QString &path, bool sha512, bool sha1)
{
    FileDigests digests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return digests; // "" matches no declared or recorded hash
    hash::StreamHash sha256Hash(hash::Algorithm::Sha256);
    std::optional<hash::StreamHash> sha512Hash, sha1Hash;
    if (sha512)
        sha512Hash.emplace(hash::Algorithm::Sha512);
    if (sha1)
        sha1Hash.emplace(hash::Algorithm::Sha1);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(buffer.data(), buffer.size())) > 0;) {
        sha256Hash.add(buffer.constData(), got);
        if (sha512Hash)
            sha512Hash->add(buffer.constData(), got);
        if (sha1Hash)
            sha1Hash->add(buffer.constData(), got);
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    digests.sha256 = sha256Hash.hex();
    if (sha512Hash)
        digests.sha512 = sha512Hash->hex();
    if (sha1Hash)
        digests.sha1 = sha1Hash->hex();
    return digests;
}

// What one entry became while planning: a result already, or a download.
struct PlannedEntry
{
    std::variant<ItemResult, qsizetype> outcome; // the result, or the index of its download
    QString relative;                            // the target in the instance; "" if unknown
    Decision decision;
};

class Installer
{
public:
    Installer(const QList<ModEntry> &entries, const QString &instance,
              const InstallOptions &options, const std::atomic<bool> &cancel)
        : m_entries(entries), m_instance(instance), m_options(options), m_cancel(cancel)
    {
    }

    InstallResult run(const download::BatchOptions &batchOptions,
                      const std::function<void(const download::Progress &)> &report)
    {
        m_result.dryRun = m_options.dryRun;
        m_record = InstanceRecord::load(m_instance, &m_result.recordWarning);
        m_backupFolder = newBackupFolder(m_instance);
        plan();
        if (m_options.dryRun) {
            reportDryRun();
            return m_result;
        }
        const download::BatchResult batch =
            download::runBatch(m_items, m_cancel, batchOptions, report);
        collect(batch);
        retire();
        if (const QString error = m_record.save(m_instance); !error.isEmpty())
            m_result.recordWarning =
                QStringLiteral("The instance record %1 could not be saved: %2")
                    .arg(QDir::toNativeSeparators(InstanceRecord::filePath(m_instance)), error);
        if (QFileInfo::exists(m_backupFolder)) {
            m_result.backupFolder = m_backupFolder;
            pruneBackups(m_instance);
        }
        return m_result;
    }

private:
    void plan()
    {
        for (const ModEntry &entry : m_entries) {
            if (m_cancel) {
                m_planned.append({ItemResult{Status::Skipped,
                                             entry.url,
                                             {},
                                             QStringLiteral("Cancelled before it started")},
                                  {},
                                  {}});
                continue;
            }
            m_planned.append(planEntry(entry));
        }
    }

    PlannedEntry planEntry(const ModEntry &entry)
    {
        const QString folder = typeFolderName(entry.modType);
        if (folder.isEmpty())
            return {ItemResult{Status::Skipped,
                               entry.url,
                               {},
                               QStringLiteral("unknown type '%1'").arg(entry.modType)},
                    {},
                    {}};
        if (!entry.invalidReason.isEmpty())
            return {ItemResult{Status::Failed, entry.url, {}, entry.invalidReason}, {}, {}};
        const QString folderPath = QDir(m_instance).filePath(folder);
        const QString name = download::localFileName(entry.url);
        if (name.isEmpty()) // the download says why
            return {addDownload(entry, folderPath), {}, {}};
        const QString relative = folder + u'/' + name;
        const QString path = QDir(m_instance).filePath(relative);
        const RecordedFile *recorded = m_record.find(relative);
        const Decision decision = decide(
            entry, recorded, lookAt(path),
            [&path](bool sha512, bool sha1) { return readDigests(path, sha512, sha1); },
            m_options.force);
        PlannedEntry planned{ItemResult{Status::UpToDate, entry.url, path, {}}, relative, decision};
        switch (decision.action) {
        case PlannedAction::UpToDate:
            break;
        case PlannedAction::Kept:
            planned.outcome = ItemResult{Status::Kept, entry.url, path,
                                         QStringLiteral("changed since it was installed")};
            break;
        case PlannedAction::ConditionalDownload:
            planned.outcome = addDownload(entry, folderPath);
            m_items.last().ifNoneMatch = recorded->etag;
            m_items.last().ifModifiedSince = recorded->lastModified;
            break;
        case PlannedAction::Download:
            planned.outcome = addDownload(entry, folderPath);
            if (decision.backupFirst)
                m_items.last().backupPath = QDir(m_backupFolder).filePath(relative);
            break;
        }
        return planned;
    }

    qsizetype addDownload(const ModEntry &entry, const QString &folder)
    {
        m_items.append(WebCopyItem{
            entry.url, folder,
            download::ExpectedContent{entry.size, entry.sha1, entry.sha256, entry.sha512}});
        return m_items.size() - 1;
    }

    // Every recorded file that no entry of the catalogue installs any more.
    QStringList dropped() const
    {
        QSet<QString> targets;
        for (const PlannedEntry &planned : m_planned)
            targets.insert(planned.relative);
        QStringList paths;
        for (const RecordedFile &file : m_record.files()) {
            if (!targets.contains(file.path))
                paths.append(file.path);
        }
        return paths;
    }

    void reportDryRun()
    {
        for (const PlannedEntry &planned : m_planned) {
            if (const auto *result = std::get_if<ItemResult>(&planned.outcome)) {
                m_result.items.append(*result);
                continue;
            }
            const WebCopyItem &item = m_items[std::get<qsizetype>(planned.outcome)];
            m_result.items.append(ItemResult{Status::Installed,
                                             item.URL,
                                             planned.relative.isEmpty()
                                                 ? QString()
                                                 : QDir(m_instance).filePath(planned.relative),
                                             {}});
        }
        if (m_options.noRemove)
            return;
        for (const QString &path : dropped()) {
            const QString absolute = QDir(m_instance).filePath(path);
            if (QFileInfo::exists(absolute))
                m_result.items.append(
                    ItemResult{Status::Removed, m_record.find(path)->url, absolute, {}});
        }
    }

    // Puts the batch's results in catalogue order and records what changed on disk.
    void collect(const download::BatchResult &batch)
    {
        m_result.cancelled = batch.cancelled || m_cancel;
        for (qsizetype i = 0; i < m_planned.size(); ++i) {
            const PlannedEntry &planned = m_planned[i];
            ItemResult result;
            if (const auto *known = std::get_if<ItemResult>(&planned.outcome)) {
                result = *known;
            } else if (const qsizetype index = std::get<qsizetype>(planned.outcome);
                       index < batch.items.size()) {
                result = batch.items[index];
            } else {
                result = ItemResult{Status::Skipped,
                                    m_items[index].URL,
                                    {},
                                    QStringLiteral("Cancelled before it started")};
            }
            record(m_entries[i], planned, result);
            m_result.items.append(result);
        }
    }

    void record(const ModEntry &entry, const PlannedEntry &planned, const ItemResult &result)
    {
        if (planned.relative.isEmpty())
            return;
        const RecordedFile *known = m_record.find(planned.relative);
        RecordedFile file = known ? *known : RecordedFile{planned.relative, entry.url};
        if (result.status == Status::Installed) {
            const FileOnDisk disk = lookAt(result.path);
            file.size = result.size;
            file.modified = disk.modified;
            file.sha256 = result.sha256;
            file.etag = result.etag;
            file.lastModified = result.lastModified;
        } else if (result.status == Status::UpToDate && planned.decision.digests) {
            // Read to decide: what is on disk now is what the catalogue lists.
            const FileOnDisk disk = lookAt(result.path);
            file.size = disk.size;
            file.modified = disk.modified;
            file.sha256 = planned.decision.digests->sha256;
        } else if (result.status == Status::UpToDate && known) {
            // A 304 may bring fresher validators.
            if (!result.etag.isEmpty())
                file.etag = result.etag;
            if (!result.lastModified.isEmpty())
                file.lastModified = result.lastModified;
        } else {
            return;
        }
        file.url = entry.url;
        file.declaredSha256 = entry.sha256;
        file.declaredSha512 = entry.sha512;
        file.declaredSha1 = entry.sha1;
        file.declaredSize = entry.size;
        m_record.put(file);
    }

    void retire()
    {
        const QStringList paths = dropped();
        const bool blocked =
            m_result.cancelled ||
            std::any_of(m_result.items.begin(), m_result.items.end(), [](const ItemResult &item) {
                return item.status == Status::Failed || item.status == Status::Cancelled;
            });
        if (m_options.noRemove)
            return;
        if (blocked) {
            m_result.retirePending = int(paths.size());
            return;
        }
        for (const QString &path : paths)
            retireFile(path);
    }

    void retireFile(const QString &path)
    {
        const RecordedFile file = *m_record.find(path);
        const QString source = QDir(m_instance).filePath(path);
        if (!lookAt(source).exists) {
            m_record.remove(path); // gone already: nothing to keep
            return;
        }
        const QString backup = QDir(m_backupFolder).filePath(path);
        ItemResult result{Status::Removed, file.url, source, {}};
        QString reason;
        std::error_code ec;
        if (!fs::forceDirectories(QFileInfo(backup).path(), &reason)) {
            result = {Status::Failed, file.url, source,
                      QStringLiteral("Cannot move the file to the backup folder: %1").arg(reason)};
        } else if (std::filesystem::rename(QFile::encodeName(source).toStdString(),
                                           QFile::encodeName(backup).toStdString(), ec);
                   ec) {
            result = {Status::Failed, file.url, source,
                      QStringLiteral("Cannot move the file to the backup folder: %1")
                          .arg(QString::fromLocal8Bit(ec.message()))};
        } else {
            result.backup = backup;
            m_record.remove(path);
        }
        m_result.items.append(result);
    }

    const QList<ModEntry> &m_entries;
    const QString m_instance;
    const InstallOptions m_options;
    const std::atomic<bool> &m_cancel;
    InstanceRecord m_record;
    QString m_backupFolder;
    QList<PlannedEntry> m_planned;
    QList<WebCopyItem> m_items;
    InstallResult m_result;
};

} // namespace

namespace {

int numberSetting(const ini::IniFile &settings, const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    const int value = settings.readString(QStringLiteral("Settings"), key, {}).trimmed().toInt(&ok);
    return ok ? std::clamp(value, low, high) : fallback;
}

} // namespace

int retriesSetting(const ini::IniFile &settings)
{
    return numberSetting(settings, QStringLiteral("Retries"), 0, net::kMaxRetries,
                         net::kDefaultRetries);
}

int jobsSetting(const ini::IniFile &settings)
{
    return numberSetting(settings, QStringLiteral("Jobs"), 1, 16, 1);
}

QString typeFolderName(const QString &modType)
{
    const std::optional<QString> folder = installSubfolder(modType);
    return folder ? folder->chopped(1) : QString();
}

InstallJob::InstallJob(QObject *parent) : Job(parent)
{
    qRegisterMetaType<download::Progress>();
    qRegisterMetaType<InstallResult>();
}

InstallJob::~InstallJob()
{
    waitForWorker();
}

void InstallJob::start(const QList<ModEntry> &entries, const QString &instanceFolder,
                       const InstallOptions &options)
{
    if (isRunning())
        throw Error(QStringLiteral("A download is already running"));
    m_entries = entries;
    m_instance = instanceFolder;
    m_options = options;
    Job::start();
}

void InstallJob::run()
{
    m_batchOptions.retries = m_options.retries;
    m_batchOptions.jobs = m_options.jobs;
    m_result = Installer(m_entries, m_instance, m_options, cancelFlag())
                   .run(m_batchOptions, [this](const download::Progress &progress) {
                       post([this, progress] { emit this->progress(progress); });
                   });
}

void InstallJob::finish()
{
    emit finished(std::exchange(m_result, {}));
}

} // namespace qs
