#include "packs/PackPath.h"

#include <QStringList>
#include <QUrl>

namespace qs::packs {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// What Windows makes of a name: trailing dots and blanks dropped.
QStringView windowsName(QStringView name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name;
}

CheckedPath faulty(const QString &raw, PathFault fault)
{
    return CheckedPath{raw, {}, fault};
}

} // namespace

CheckedPath checkPackPath(const QString &raw)
{
    if (raw.isEmpty())
        return faulty(raw, PathFault::Empty);
    for (QChar c : raw) {
        if (isControl(c))
            return faulty(raw, PathFault::ControlCharacter);
    }
    QString text = raw;
    text.replace(u'\\', u'/');
    if (text.startsWith(u'/'))
        return faulty(raw, PathFault::Absolute);
    // "C:x" names a drive, and so does "./C:/x" once normalised; anywhere else a ":" names a
    // stream of a file on Windows. A pack is installed on any system: no ":" at all.
    if (text.contains(u':'))
        return faulty(raw, PathFault::DriveLetter);
    if (text.endsWith(u'/'))
        return faulty(raw, PathFault::Folder);

    QStringList steps;
    for (QStringView step : QStringView(text).split(u'/')) {
        if (step.isEmpty() || step == u".")
            continue;
        if (step == u"..") {
            if (steps.isEmpty())
                return faulty(raw, PathFault::LeavesInstance);
            steps.removeLast();
            continue;
        }
        // "...", ". ", ".. ": Windows reads such a name as "." or "..".
        if (windowsName(step).isEmpty())
            return faulty(raw, PathFault::LeavesInstance);
        steps.append(step.toString());
    }
    if (steps.isEmpty())
        return faulty(raw, PathFault::Empty);
    if (windowsName(steps.first()).compare(QStringView(kOwnFolderName), Qt::CaseInsensitive) == 0)
        return faulty(raw, PathFault::OwnFolder);
    return CheckedPath{raw, steps.join(u'/'), PathFault::None};
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace qs::packs
