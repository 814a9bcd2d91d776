// Catalogue bytes -> text -> document -> binding -> every value. Property: a catalogue either
// fails with the program's Error or binds, and then every value reads, as valid UTF-16, the
// same each time it is read. Loaded from its UTF-8 instead of its text, it fails with the
// same message or binds with the same values.
#include "catalogue/CatalogueFetch.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Error.h"
#include "platform/http/Charset.h"
#include "platform/xml/XMLDocument.h"

#include <QStringList>

namespace {

// The first byte picks how the server labelled the body.
const char *const kContentTypes[] = {"application/xml", "", "text/xml; charset=utf-8", "text/plain",
                                     "application/octet-stream"};

QStringList values(qs::IXMLModType &mod)
{
    return {mod.Title(),       mod.ModType(),  mod.Version(),
            mod.Description(), mod.FileName(), mod.URL()};
}

// Every value of every entry (an entry that cannot be read as its error), or the load's error.
template <class Load> QStringList everything(Load load)
{
    QStringList all;
    try {
        qs::xml::XMLDocument document;
        const qs::IXMLModsTypePtr mods = load(document);
        for (int i = 0; i < mods->ModList()->count(); ++i) {
            try {
                all += values(*mods->ModList()->Mod(i));
            } catch (const qs::Error &error) {
                all += QStringLiteral("error: ") + error.message();
            }
        }
    } catch (const qs::Error &error) {
        all += QStringLiteral("load error: ") + error.message();
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char *contentType = kContentTypes[data[0] % std::size(kContentTypes)];
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString text = qs::http::decodeBody(body, contentType);
    QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(text));

    const QByteArray utf8 = qs::http::decodeBodyToUtf8(body, contentType);
    QS_FUZZ_CHECK(everything([&text](qs::xml::XMLDocument &document) {
                      return qs::loadCatalogue(document, text);
                  }) == everything([&utf8](qs::xml::XMLDocument &document) {
                      return qs::loadCatalogue(document, utf8);
                  }));

    qs::xml::XMLDocument document;
    qs::IXMLModsTypePtr mods;
    try {
        mods = qs::loadCatalogue(document, text);
    } catch (const qs::Error &error) {
        QS_FUZZ_CHECK(!error.message().isEmpty());
        return 0;
    }
    QS_FUZZ_CHECK(mods != nullptr);
    const int count = mods->ModList()->count();
    QS_FUZZ_CHECK(count >= 0);
    for (int i = 0; i < count; ++i) {
        const qs::IXMLModTypePtr mod = mods->ModList()->Mod(i);
        QS_FUZZ_CHECK(mod != nullptr);
        QStringList first;
        try {
            first = values(*mod);
        } catch (const qs::Error &error) {
            // A value that is not a single text node cannot be read; the others still can.
            QS_FUZZ_CHECK(!error.message().isEmpty());
            continue;
        }
        for (const QString &value : first)
            QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(value));
        QS_FUZZ_CHECK(values(*mod) == first);
    }
    QS_FUZZ_CHECK(mods->ModList()->count() == count);

    return 0;
}
