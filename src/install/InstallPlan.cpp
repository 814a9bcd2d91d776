#include "install/InstallPlan.h"

namespace qs {

namespace {

// Reads the disk's digests at most once, on first need.
class LazyDigests
{
public:
    LazyDigests(const ModEntry &entry, const DigestReader &read) : m_entry(entry), m_read(read) {}

    const FileDigests &get()
    {
        if (!m_digests)
            m_digests = m_read(!m_entry.sha512.isEmpty(), !m_entry.sha1.isEmpty());
        return *m_digests;
    }
    const std::optional<FileDigests> &taken() const { return m_digests; }

private:
    const ModEntry &m_entry;
    const DigestReader &m_read;
    std::optional<FileDigests> m_digests;
};

bool sameStat(const RecordedFile &recorded, const FileOnDisk &disk)
{
    return recorded.size == disk.size && recorded.modified == disk.modified;
}

// The catalogue's entry is the one the recorded file was installed from.
bool entryUnchanged(const ModEntry &entry, const RecordedFile &recorded)
{
    return recorded.url == entry.url && recorded.declaredSha256 == entry.sha256 &&
           recorded.declaredSha512 == entry.sha512 && recorded.declaredSha1 == entry.sha1 &&
           recorded.declaredSize == entry.size;
}

// Whether our own unchanged copy is known to have every declared hash and size, without
// reading it.
bool recordShowsDeclared(const ModEntry &entry, const RecordedFile &recorded)
{
    auto matches = [](const QString &declared, const QString &known) {
        return declared.isEmpty() || declared == known;
    };
    return matches(entry.sha256, recorded.sha256) &&
           matches(entry.sha512, recorded.declaredSha512) &&
           matches(entry.sha1, recorded.declaredSha1) &&
           (entry.size < 0 || entry.size == recorded.size);
}

bool diskShowsDeclared(const ModEntry &entry, const FileOnDisk &disk, LazyDigests &digests)
{
    if (entry.size >= 0 && entry.size != disk.size)
        return false;
    const FileDigests &read = digests.get();
    return (entry.sha256.isEmpty() || entry.sha256 == read.sha256) &&
           (entry.sha512.isEmpty() || entry.sha512 == read.sha512) &&
           (entry.sha1.isEmpty() || entry.sha1 == read.sha1);
}

} // namespace

Decision decide(const ModEntry &entry, const RecordedFile *recorded, const FileOnDisk &disk,
                const DigestReader &readDigests, bool force)
{
    if (!disk.exists)
        return {};
    LazyDigests digests(entry, readDigests);
    // Ours as we left it: same size and time, or (touched only) the same bytes.
    const bool ours =
        recorded && (sameStat(*recorded, disk) || digests.get().sha256 == recorded->sha256);
    auto decision = [&](PlannedAction action, bool backupFirst = false) {
        return Decision{action, backupFirst, digests.taken()};
    };

    if (force)
        return decision(PlannedAction::Download, !ours);
    if (entry.declaresHash()) {
        if (ours && recordShowsDeclared(entry, *recorded))
            return decision(PlannedAction::UpToDate);
        // Our copy's SHA-256 is known: when it is not the declared one, reading changes nothing.
        const bool notDeclared =
            ours && !entry.sha256.isEmpty() && entry.sha256 != recorded->sha256;
        if (!notDeclared && diskShowsDeclared(entry, disk, digests))
            return decision(PlannedAction::UpToDate);
    }
    if (!recorded)
        return decision(PlannedAction::Download, true);
    if (!ours && entryUnchanged(entry, *recorded)) {
        // Our file changed under an unchanged entry. A config file is the person's to edit; a
        // mod, core mod or jar mod without its declared bytes is damaged (cut short, say), and
        // the game would load it so: it is downloaded again, the damaged copy backed up.
        if (entry.declaresHash() && entry.modType != QLatin1String("Config")) {
            Decision repair = decision(PlannedAction::Download, true);
            repair.repair = true;
            return repair;
        }
        return decision(PlannedAction::Kept);
    }
    if (!ours)
        return decision(PlannedAction::Download, true);
    if (entryUnchanged(entry, *recorded) && !entry.declaresHash() &&
        (!recorded->etag.isEmpty() || !recorded->lastModified.isEmpty()))
        return decision(PlannedAction::ConditionalDownload);
    return decision(PlannedAction::Download);
}

} // namespace qs
