#include "cli/Console.h"

#include "cli/Output.h"
#include "platform/PrintableText.h"

#include <cerrno>
#include <cstring>

namespace qs::cli {

bool writeTo(std::FILE *stream, const QByteArray &bytes)
{
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

bool writeTo(std::FILE *stream, const QString &text)
{
    return writeTo(stream, text.toUtf8());
}

void printError(const QString &text)
{
    writeTo(stderr, QStringLiteral("quarrystone: ") + text + u'\n');
}

void printUsageError(const UsageError &usage)
{
    const QString help = usage.command.isEmpty()
                             ? QStringLiteral("quarrystone --help")
                             : QStringLiteral("quarrystone %1 --help").arg(usage.command);
    printError(escapeControls(usage.message, u"\n") + QStringLiteral("\nTry '%1'.").arg(help));
}

void printNote(const QString &text)
{
    writeTo(stderr, QStringLiteral("quarrystone: ") + escapeField(text) + u'\n');
}

bool writeResult(const QString &text)
{
    return writeResult(text.toUtf8());
}

bool writeResult(const QByteArray &utf8)
{
    return writeResult(QList<QByteArray>{utf8});
}

bool writeResult(const QList<QByteArray> &pieces)
{
    bool written = true;
    for (const QByteArray &piece : pieces) {
        written =
            std::fwrite(piece.constData(), 1, size_t(piece.size()), stdout) == size_t(piece.size());
        if (!written)
            break;
    }
    if (std::fflush(stdout) == 0 && written)
        return true;
    printError(QStringLiteral("cannot write the output: ") +
               QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace qs::cli
