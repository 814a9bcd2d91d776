#include "platform/download/FileSink.h"

#include "platform/Error.h"
#include "platform/download/DownloadTypes.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <vector>

#ifdef __linux__
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs::download {

namespace {

std::filesystem::path toFsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString systemText(const std::error_code &ec)
{
    return QString::fromLocal8Bit(ec.message());
}

// The blocks of sinks whose bodies ended, for the next ones on this thread: a fresh block for
// each file would cost a page fault for each of its pages, dearer than the writes it saves.
thread_local std::vector<QByteArray> t_spareBlocks;
constexpr std::size_t kMostSpareBlocks = 16;

QByteArray takeBlock(qint64 size)
{
    if (t_spareBlocks.empty()) {
        QByteArray block;
        block.reserve(size);
        return block;
    }
    QByteArray block = std::move(t_spareBlocks.back());
    t_spareBlocks.pop_back();
    return block;
}

// Only whole blocks are kept: a small body's own copy is freed.
void giveBack(QByteArray &block)
{
    if (block.capacity() >= FileSink::kWriteBlock && t_spareBlocks.size() < kMostSpareBlocks) {
        block.resize(0);
        t_spareBlocks.push_back(std::move(block));
    }
    block = QByteArray();
}

} // namespace

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + u'/' + name;
}

FileSink::FileSink(QString folder, QString target, QString partStem)
    : m_folder(std::move(folder)), m_target(std::move(target)), m_partStem(std::move(partStem))
{
}

FileSink::~FileSink()
{
    discard();
}

bool FileSink::write(const char *data, qint64 size)
{
    // The bytes come in pieces of 16 KiB: gathered, they cost one system call per block. The
    // file is created once a block is full: a body smaller than a block is written whole
    // when it goes live (prepare()). Once the file exists, a large piece is written as it is,
    // copying it into the block would cost more than the call it saves; and where a thread of
    // the sink's writes, every piece goes straight to it, which gathers them in blocks itself.
    if (m_pending.isEmpty() && m_file.isOpen() && (size >= kDirectWrite || writesBehind())) {
        m_written += size;
        return put(data, size);
    }
    const bool fits = m_pending.size() + size < kWriteBlock;
    if (!fits && !m_file.isOpen() && !open())
        return false;
    m_written += size;
    if (fits) {
        if (m_pending.capacity() < kWriteBlock) {
            QByteArray block = takeBlock(kWriteBlock);
            block.append(m_pending);
            m_pending = std::move(block);
        }
        m_pending.append(data, size);
        return true;
    }
    if (!put(m_pending.constData(), m_pending.size()))
        return false;
    m_pending.resize(0); // keeps its block for the next bytes
    return put(data, size);
}

bool FileSink::writesBehind() const
{
#ifdef __linux__
    return !m_noBehind;
#else
    return false;
#endif
}

bool FileSink::put(const char *data, qint64 size)
{
#ifdef __linux__
    if (!m_behind && !m_noBehind)
        startBehind();
    if (m_behind) {
        if (m_behindState.error.load(std::memory_order_relaxed) != 0)
            return settle();
        m_behind->add(data, size);
        return true;
    }
#endif
    if (!writeOut(data, size))
        return false;
    if (m_onDisk - m_writebackFrom >= kWritebackStep)
        startWriteback();
    return true;
}

#ifdef __linux__
void FileSink::startBehind()
{
    m_behindState.fd = m_file.handle();
    m_behindState.onDisk = m_onDisk;
    m_behindState.writebackFrom = m_writebackFrom;
    m_behindState.error.store(0);
    // A tap has the same blocks on a thread of its own; a failed write does not stop it.
    BlockPipe::Consume tap;
    if (m_tap)
        tap = [tap = m_tap](const char *data, qint64 size) {
            tap(data, size);
            return true;
        };
    m_behind = BlockPipe::open(
        [state = &m_behindState](const char *data, qint64 size) {
            for (qint64 left = size; left > 0;) {
                const ssize_t done = ::write(state->fd, data + (size - left), size_t(left));
                if (done < 0 && errno == EINTR)
                    continue;
                if (done <= 0) {
                    state->error.store(done < 0 ? errno : ENOSPC, std::memory_order_relaxed);
                    return false;
                }
                left -= done;
                state->onDisk += done;
            }
            if (state->onDisk - state->writebackFrom >= kWritebackStep) {
                ::sync_file_range(state->fd, state->writebackFrom,
                                  state->onDisk - state->writebackFrom, SYNC_FILE_RANGE_WRITE);
                state->writebackFrom = state->onDisk;
            }
            return true;
        },
        std::move(tap));
    m_noBehind = !m_behind; // no thread to be had: this one writes
}
#endif

bool FileSink::settle()
{
    if (!m_behind)
        return true;
    m_behind->finish();
    BlockPipe::park(std::move(m_behind));
    m_onDisk = m_behindState.onDisk;
    m_writebackFrom = m_behindState.writebackFrom;
    if (const int error = m_behindState.error.load(); error != 0)
        return fail(QStringLiteral("Cannot write the file: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(error))));
    return true;
}

void FileSink::dropBehind()
{
    m_behind.reset(); // waits for the write it is at; the rest is not written
}

bool FileSink::writeOut(const char *data, qint64 size)
{
    if (m_tap)
        m_tap(data, size);
    // A disk that fills up first takes part of a write; only the next one tells why.
    for (qint64 left = size; left > 0;) {
#ifdef __linux__
        // Straight to the descriptor: QFile asks the system what kind of file it is before its
        // first write, a call more for every file; ours is always a regular file we created.
        const ssize_t done = ::write(m_file.handle(), data + (size - left), size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return fail(QStringLiteral("Cannot write the file: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(done < 0 ? errno : ENOSPC))));
#else
        const qint64 done = m_file.write(data + (size - left), left);
        if (done <= 0)
            return fail(QStringLiteral("Cannot write the file: %1").arg(m_file.errorString()));
#endif
        left -= done;
        m_onDisk += done;
    }
    return true;
}

bool FileSink::writePending()
{
    if (!settle())
        return false;
    if (m_pending.isEmpty() || !m_file.isOpen())
        return true;
    const bool written = writeOut(m_pending.constData(), m_pending.size());
    m_pending.resize(0);
    return written;
}

bool FileSink::wroteAll()
{
    // A tap has every byte once this returns: a body still gathered is written now.
    if (m_tap && !m_file.isOpen() && !m_pending.isEmpty() && !open())
        return false;
    if (!m_file.isOpen()) {
        // The whole body is gathered: it waits in a copy of its own size, and the block
        // serves the next file on this thread.
        if (!m_pending.isEmpty()) {
            QByteArray body(m_pending.constData(), m_pending.size());
            giveBack(m_pending);
            m_pending = std::move(body);
        }
        return true;
    }
    const bool written = writePending();
    giveBack(m_pending);
    if (!written)
        return false;
    if (m_file.isOpen() && m_onDisk - m_writebackFrom >= kWritebackLeast)
        startWriteback();
    return true;
}

// Only starts the writing: whether it worked, the flush before going live tells.
void FileSink::startWriteback()
{
#ifdef __linux__
    ::sync_file_range(m_file.handle(), m_writebackFrom, m_onDisk - m_writebackFrom,
                      SYNC_FILE_RANGE_WRITE);
#endif
    m_writebackFrom = m_onDisk;
}

bool FileSink::prepare()
{
    return (m_file.isOpen() || open()) && writePending();
}

bool FileSink::createFile()
{
    if (m_file.isOpen())
        return true;
    if (!open())
        return false;
    if (m_pending.isEmpty())
        return true;
    const bool handed = put(m_pending.constData(), m_pending.size());
    m_pending.resize(0); // keeps its block for the next bytes
    return handed;
}

void FileSink::markSynced()
{
    m_synced = true;
}

bool FileSink::commit(const QString &backup, const QString &backupBelow)
{
    // A resumed part file never passed open(): the target is checked here too.
    if (!isFileInFolder(m_target, m_folder))
        return fail(QStringLiteral("The URL names no usable file"));
    if (!prepare())
        return false;
    m_pending = QByteArray(); // a small body's copy, written now
    // Only data that is on the disk goes live: a power cut must never leave an empty or
    // partial file under the target's name.
    if (!m_synced) {
        if (const QString reason = fs::syncFile(m_file); !reason.isEmpty())
            return fail(QStringLiteral("Cannot write the file: %1").arg(reason));
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot write the file: %1").arg(m_file.errorString()));

#ifdef __linux__
    // A new file (the usual case without a backup) goes live in one call: a rename that never
    // replaces anything needs no look at the target first. Where the target exists, or the
    // file system cannot rename so, the steps below do it.
    if (backup.isEmpty() &&
        ::renameat2(AT_FDCWD, QFile::encodeName(m_file.fileName()).constData(), AT_FDCWD,
                    QFile::encodeName(m_target).constData(), RENAME_NOREPLACE) == 0) {
        m_committed = true;
        return true;
    }
#endif
    std::error_code ec;
    const std::filesystem::path target = toFsPath(m_target);
    const auto old = std::filesystem::symlink_status(target, ec);
    const bool replacing = !ec && std::filesystem::exists(old);
    if (replacing && old.type() == std::filesystem::file_type::regular)
        std::filesystem::permissions(toFsPath(m_file.fileName()), old.permissions(), ec);
    if (replacing && !backup.isEmpty()) {
        // A backup never replaces another one: a name already taken gets a number.
        QString reason;
        m_backupPath = fs::moveToFreeName(m_target, backup, &reason, backupBelow);
        if (m_backupPath.isEmpty())
            return fail(QStringLiteral("Cannot keep a backup of the file: %1").arg(reason));
        m_backedUp = true;
    }
    std::filesystem::rename(toFsPath(m_file.fileName()), target, ec);
    if (ec) {
        // Put the older file back where it was rather than leave the target empty.
        std::error_code undo;
        if (m_backedUp)
            std::filesystem::rename(toFsPath(m_backupPath), target, undo);
        m_backedUp = m_backedUp && undo;
        return fail(QStringLiteral("Cannot replace the file: %1").arg(systemText(ec)));
    }
    m_committed = true;
    return true;
}

void FileSink::tapWith(Tap tap)
{
    m_tap = std::move(tap);
}

bool FileSink::resume(const QString &partName, qint64 offset)
{
    dropBehind();
    m_tap = nullptr;
    m_file.setFileName(joinPath(m_folder, partName));
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(toFsPath(m_file.fileName()), ec);
    if (partName.isEmpty() || ec || status.type() != std::filesystem::file_type::regular ||
        !m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        m_file.setFileName({});
        return false;
    }
    if (m_file.size() < offset || !m_file.resize(offset) || !m_file.seek(offset)) {
        m_file.close();
        m_file.setFileName({});
        return false;
    }
    giveBack(m_pending);
    m_written = offset;
    m_onDisk = offset;
    m_writebackFrom = offset;
    return true;
}

bool FileSink::restart()
{
    dropBehind();
    m_tap = nullptr;
    giveBack(m_pending);
    m_written = 0;
    m_onDisk = 0;
    m_writebackFrom = 0;
    if (!m_file.isOpen())
        return true;
    if (!m_file.resize(0) || !m_file.seek(0))
        return fail(QStringLiteral("Cannot write the file: %1").arg(m_file.errorString()));
    return true;
}

bool FileSink::flush()
{
    if (!m_file.isOpen())
        return true;
    if (!writePending())
        return false;
    if (const QString reason = fs::syncFile(m_file); !reason.isEmpty())
        return fail(QStringLiteral("Cannot write the file: %1").arg(reason));
    return true;
}

bool FileSink::keep()
{
    if (m_committed || (!m_file.isOpen() && (m_pending.isEmpty() || !open())) || !writePending())
        return false;
    fs::syncFile(m_file);
    m_file.close();
    m_kept = true;
    return true;
}

void FileSink::discard()
{
    dropBehind();
    m_tap = nullptr;
    if (m_committed || m_kept)
        return;
    giveBack(m_pending);
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    m_file.remove();
    m_file.setFileName({});
}

bool FileSink::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool FileSink::open()
{
    // The last guard before a byte is written: a target that is not a file directly inside
    // the folder (the folder itself, the instance above it) is never written or replaced.
    if (!isFileInFolder(m_target, m_folder))
        return fail(QStringLiteral("The URL names no usable file"));
    if (create())
        return true;
    // Most likely the folder is missing: make it and try once more.
    try {
        QString reason;
        if (!fs::forceDirectories(m_folder, &reason))
            return fail(QStringLiteral("Cannot create the folder %1: %2").arg(m_folder, reason));
    } catch (const Error &error) {
        return fail(error.message());
    }
    if (create())
        return true;
    fail(QStringLiteral("Cannot create the file: %1").arg(m_file.errorString()));
    m_file.setFileName({});
    return false;
}

// A fresh name each try; NewOnly never opens a file (or link) that is already there.
bool FileSink::create()
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        const QString tag =
            QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        // A stem too long for the file system falls back to the short name.
        const QString name = !m_partStem.isEmpty() && attempt < 3
                                 ? m_partStem + u'.' + tag + QStringLiteral(".part")
                                 : QStringLiteral(".download-") + tag + QStringLiteral(".part");
        m_file.setFileName(joinPath(m_folder, name));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
    }
    return false;
}

} // namespace qs::download
