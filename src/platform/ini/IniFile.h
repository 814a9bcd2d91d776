#pragma once

#include <QString>

namespace qs::ini {

// A settings file with profile semantics: section and key names match ignoring ASCII case,
// blanks around names and values are trimmed, a value in matching quotes reads without them,
// and every other line of the file is kept when a value is written.
class IniFile
{
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // The value, or defaultValue when the section or key is missing.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;

    // Sets the value and writes the whole file at once (temporary file, then rename).
    // Throws Error("Unable to write to <path>") and leaves the old file as it was.
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace qs::ini
