#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qs::packs {

// The string at a top-level key of a TOML document; nothing when the bytes are no TOML
// document, or the key is absent or holds something else.
std::optional<QString> tomlStringAt(const QByteArray &content, const char *key);

} // namespace qs::packs
