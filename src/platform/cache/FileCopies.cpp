#include "platform/cache/FileCopies.h"

#include "platform/hash/StreamDigests.h"

#include <QFileInfo>

#include <memory>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qs::cache {

namespace {

constexpr qint64 kBlock = 1 << 20;

} // namespace

bool cloneInto(QFile &from, QFile &to)
{
#if defined(__linux__) && defined(FICLONE)
    return ::ioctl(to.handle(), FICLONE, from.handle()) == 0;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return false;
#endif
}

KernelCopy copyInKernel(QFile &from, QFile &to)
{
#ifdef __linux__
    for (bool first = true;; first = false) {
        const ssize_t done =
            ::copy_file_range(from.handle(), nullptr, to.handle(), nullptr, size_t(1) << 30, 0);
        if (done == 0)
            return KernelCopy::Done;
        if (done < 0)
            return first ? KernelCopy::Unsupported : KernelCopy::Failed;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return KernelCopy::Unsupported;
#endif
}

std::pair<qint64, QDateTime> stamp(const QString &path)
{
    const QFileInfo info(path);
    return {info.size(), info.fileTime(QFileDevice::FileModificationTime)};
}

ReadThrough readThrough(QFile &from, QFile *to)
{
    hash::StreamDigests digest({hash::Algorithm::Sha256}, from.size());
    const std::unique_ptr<char[]> block(new char[kBlock]); // each byte is read before it is used
    for (;;) {
        const qint64 got = from.read(block.get(), kBlock);
        if (got < 0)
            return {from.errorString(), {}};
        if (got == 0)
            return {{}, digest.hex()[0]};
        digest.add(block.get(), got);
        if (to && to->write(block.get(), got) != got)
            return {to->errorString(), {}};
    }
}

ReadThrough copyChecked(QFile &source, QFile &copy, bool cloned)
{
    return cloned ? readThrough(copy, nullptr) : readThrough(source, &copy);
}

} // namespace qs::cache
