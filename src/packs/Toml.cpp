#include "packs/Toml.h"

#include <toml++/toml.h>

#include <string_view>

namespace qs::packs {

std::optional<QString> tomlStringAt(const QByteArray &content, const char *key)
{
    try {
        const toml::table table =
            toml::parse(std::string_view(content.constData(), size_t(content.size())));
        if (const std::optional<std::string_view> value = table[key].value<std::string_view>())
            return QString::fromUtf8(value->data(), qsizetype(value->size()));
    } catch (const toml::parse_error &) {
    }
    return std::nullopt;
}

} // namespace qs::packs
