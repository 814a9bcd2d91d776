// The part file a transfer writes: taken up from an earlier run, started over, kept for a later
// run or discarded.
#include "platform/download/Transfer.h"

#include "platform/download/PartFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace qs::download {

// Takes up the part file an earlier run left, when its sidecar names the address tried first; a
// sidecar that names another address goes, with its part file: bytes from one address are
// never continued from another.
void Transfer::resumeEarlierRun()
{
    // Most files have nothing left from an earlier run; the folder was listed once.
    m_sidecarOnDisk = m_context.leftovers.contains(m_resume.sidecar);
    if (!m_sidecarOnDisk) {
        // An older version's part file under the fixed name, without its sidecar: no use.
        if (const QString legacy = joinPath(m_folder, partFileName(m_fileName));
            m_context.leftovers.contains(legacy))
            removeRegularFile(legacy);
        return;
    }
    const std::optional<PartRecord> record = readPartRecord(m_resume.sidecar);
    // A sidecar without a part name is an older version's: its part file had a fixed name.
    const QString partName = !record                  ? QString()
                             : record->part.isEmpty() ? partFileName(m_fileName)
                                                      : record->part;
    const QString part = partName.isEmpty() ? QString() : joinPath(m_folder, partName);
    const qint64 size = part.isEmpty() ? 0 : QFileInfo(part).size();
    if (record && record->url == address() && size > 0) {
        // A program that was killed left all it wrote with the system; a power cut since may
        // have lost what was not flushed yet: after a new start only the bytes the sidecar
        // counts (flushed before it was written) are kept.
        const bool sameStart = !bootId().isEmpty() && record->boot == bootId();
        const qint64 offset = sameStart ? size : std::min(record->bytes, size);
        if (offset > 0 && m_sink->resume(partName, offset) &&
            checkKeptBytes(m_check, part, offset) && m_sink->flush()) {
            m_resume.offset = offset;
            m_resume.validator = record->validator;
            m_resume.fromEarlier = true;
            m_received = offset;
            return;
        }
        m_sink->restart();
        m_check.reset();
        return;
    }
    removeSidecar();
    if (!part.isEmpty())
        removeRegularFile(part);
}

void Transfer::removeSidecar()
{
    if (std::exchange(m_sidecarOnDisk, false))
        QFile::remove(m_resume.sidecar);
}

bool Transfer::writeSidecar(const QByteArray &validator, qint64 bytes)
{
    return writePartRecord(
        m_resume.sidecar,
        {address(), validator, bytes, {}, QFileInfo(m_sink->partPath()).fileName()});
}

void Transfer::startOver()
{
    m_sink->restart();
    m_check.reset();
    removeSidecar();
    m_resume.offset = 0;
    m_resume.validator.clear();
    m_resume.fromEarlier = false;
    m_received = 0;
}

// A file that broke off is kept for a later run when the server gave a validator to resume
// it with; otherwise it goes.
void Transfer::keepOrDiscard()
{
    const QByteArray validator =
        m_response.validator.isEmpty() ? m_resume.validator : m_response.validator;
    if (m_sink->written() > 0 && !validator.isEmpty() && m_sink->error().isEmpty()) {
        if (m_sink->keep()) {
            m_sidecarOnDisk = writeSidecar(validator, m_sink->written());
            // Without its sidecar the part file could never be resumed.
            if (!m_sidecarOnDisk)
                QFile::remove(m_sink->partPath());
            return;
        }
    }
    discardPart();
}

void Transfer::discardPart()
{
    m_sink->discard();
    removeSidecar();
}

} // namespace qs::download
