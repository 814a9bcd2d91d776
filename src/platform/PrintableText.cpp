#include "platform/PrintableText.h"

namespace qs {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString escapeControls(const QString &text, QStringView keep)
{
    if (!hasControl(text))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (isControl(c.unicode()) && !keep.contains(c))
            out += QLatin1String("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

bool hasControl(QStringView text)
{
    for (QChar c : text) {
        if (isControl(c.unicode()))
            return true;
    }
    return false;
}

} // namespace qs
