#include "platform/ini/IniFile.h"

#include "platform/Error.h"

namespace qs::ini {

// Placeholder implementation; the settings work replaces it.
IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::readString(const QString &, const QString &, const QString &defaultValue) const
{
    return defaultValue;
}

void IniFile::writeString(const QString &, const QString &, const QString &)
{
    throw Error(QStringLiteral("Unable to write to %1").arg(m_path));
}

} // namespace qs::ini
