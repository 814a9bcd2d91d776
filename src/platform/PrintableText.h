#pragma once

#include <QString>
#include <QStringView>

namespace qs {

// Text from outside (a catalogue, a server, a settings file) made safe to print on a terminal:
// every C0 control (U+0000-U+001F), DEL (U+007F) and C1 control (U+0080-U+009F) becomes the
// four characters "\xHH" (two upper-case hex digits), except the characters listed in keep.
// Everything else, backslashes included, is kept. Empty in, empty out.
QString escapeControls(const QString &text, QStringView keep = {});

// True when text holds a character escapeControls() would escape (keep empty).
bool hasControl(QStringView text);

} // namespace qs
