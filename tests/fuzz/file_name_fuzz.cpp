// URL -> local file name of a download. Property: the name is "" (the item fails) or a plain
// name inside the target folder: no separator, NUL or control character, not "." or "..".
#include "fuzz/FuzzCheck.h"
#include "platform/download/WebCopy.h"

namespace {

bool isPlainName(const QString &name)
{
    if (name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = qs::download::localFileName(url);
    QS_FUZZ_CHECK(name.isEmpty() || isPlainName(name));
    QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(name));
    return 0;
}
