#pragma once

#include <QList>
#include <QString>

namespace qs::ini {

// A settings file with profile semantics: section and key names match ignoring ASCII case,
// blanks around names and values are trimmed, a value in matching quotes reads without them,
// and every other line of the file is kept when a value is written.
//
// Format. A line whose first non-blank character is "[" and that holds a "]" opens a section
// named by the text between "[" and its last "]". A line with "=" inside a section is a key:
// the name before the first "=", the value after it. A line whose first non-blank character is
// ";" is a comment. Anything else (blank lines, lines before the first section, stray text) is
// kept but never matched. When a section or key appears twice, the first one counts.
//
// Encoding. The file is read as UTF-8 (with or without a byte-order mark), as UTF-16 when it
// starts with a byte-order mark (and has an even number of bytes), and as Latin-1 when its
// bytes are not valid UTF-8, so no byte is lost. A UTF-16 file is written back in UTF-16 of the
// same byte order, unpaired surrogates and all, so every line the write does not change keeps
// its bytes; any other file is written as UTF-8, keeping a UTF-8 byte-order mark it had.
// Line ends ("\n" or "\r\n") are kept line by line.
//
// Values have no length limit.
class IniFile
{
public:
    // How the file was read, and so how it is written.
    enum class Encoding
    {
        Utf8,
        Utf8Bom,
        Utf16LE,
        Utf16BE
    };

    // Reads the file when it exists; a missing or unreadable file reads as empty. Never throws
    // for the file's content, whatever bytes it holds.
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // The value, or defaultValue when the file, the section or the key is missing.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;

    struct Entry
    {
        QString section; // trimmed, as spelt in the file
        QString key;     // trimmed, as spelt in the file
        QString value;   // as readString() gives it
    };
    // Every key line inside a section, in file order, duplicates included.
    QList<Entry> entries() const;

    // Sets the value and writes the whole file at once (temporary file in the same folder, then
    // rename), after reading the file again so that changes made since the constructor are kept.
    // An existing key's line keeps everything up to its "=" and gets the new value; a missing key
    // is added after the last key of the first section of that name (right after its header
    // when it has none); a missing section is added at the end of the file, after a blank line
    // when the file does not already end with one. A value with blanks at either end, or in
    // matching quotes, is written in double quotes so that it reads back unchanged.
    // The file is created when missing, its folder is not.
    // Throws Error("Unable to write to <full path>") and leaves the old file as it was when the
    // file cannot be written, when it exists but cannot be read (rewriting it would lose its
    // content), or when the value holds a line break (it cannot be stored on one line) or the
    // names cannot be stored (an empty key, a key with "=", a section with "]", line breaks).
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    struct Line
    {
        QString text; // without its line end
        QString end;  // "\n", "\r\n" or "" (the last line of a file without a final line end)
    };

    struct Content
    {
        QList<Line> lines;
        Encoding encoding = Encoding::Utf8;
    };

    enum class Load
    {
        Missing,
        Read,
        Unreadable
    };

    static Load load(const QString &path, Content &content);
    static qsizetype findSection(const Content &content, const QString &section);
    static qsizetype findKey(const Content &content, qsizetype sectionLine, const QString &key,
                             qsizetype *lastKeyLine);
    [[noreturn]] void throwWriteError() const;

    QString m_path;
    Content m_content;
};

} // namespace qs::ini
