// Settings file bytes -> read -> write one key -> read back. Property: the written key reads
// back as written, and every other key of the file keeps its place and its value.
#include "fuzz/FuzzCheck.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using qs::ini::IniFile;

const QString kSection = QStringLiteral("Settings");
const QString kKey = QStringLiteral("MCFolder");

QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return text;
}

bool isWrittenKey(const IniFile::Entry &entry)
{
    return asciiLower(entry.section) == u"settings" && asciiLower(entry.key) == u"mcfolder";
}

QList<IniFile::Entry> otherEntries(const QList<IniFile::Entry> &entries)
{
    QList<IniFile::Entry> others;
    for (const IniFile::Entry &entry : entries) {
        if (!isWrittenKey(entry))
            others.append(entry);
    }
    return others;
}

bool sameEntries(const QList<IniFile::Entry> &a, const QList<IniFile::Entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    }
    return true;
}

qsizetype writtenKeyCount(const QList<IniFile::Entry> &entries)
{
    return entries.size() - otherEntries(entries).size();
}

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = folder() + QStringLiteral("/Settings.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // Odd sizes write a value that reading would change unless it is quoted.
    const QString value = size % 2 ? QStringLiteral(" /home/jos\u00e9/mc ")
                                   : QStringLiteral("/home/jos\u00e9/\U0001F3B2");

    const QList<IniFile::Entry> before = IniFile(path).entries();
    IniFile settings(path);
    try {
        settings.writeString(kSection, kKey, value);
    } catch (const qs::Error &) {
        QS_FUZZ_CHECK(false && "writing a value to a readable file failed");
    }
    const IniFile reread(path);
    QS_FUZZ_CHECK(reread.readString(kSection, kKey, QString()) == value);
    QS_FUZZ_CHECK(settings.readString(kSection, kKey, QString()) == value);
    const QList<IniFile::Entry> after = reread.entries();
    QS_FUZZ_CHECK(sameEntries(otherEntries(before), otherEntries(after)));
    const qsizetype added = writtenKeyCount(after) - writtenKeyCount(before);
    QS_FUZZ_CHECK(added == 0 || added == 1);
    return 0;
}
