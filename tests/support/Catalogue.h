#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qs::test {

// One catalogue entry as XML; the values go in as they stand, so a test can put in what a
// careless author would.
inline QString mod(const QString &title, const QString &type, const QString &url,
                   const QString &more = {})
{
    return QStringLiteral("<Mod Title=\"%1\"><ModType>%2</ModType><URL>%3</URL>%4</Mod>")
        .arg(title, type, url, more);
}

// A whole catalogue document, UTF-8, holding the entries in order.
inline QByteArray catalogue(const QStringList &mods)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>") +
            mods.join(u'\n') + QStringLiteral("</ModList></Mods>\n"))
        .toUtf8();
}

} // namespace qs::test
