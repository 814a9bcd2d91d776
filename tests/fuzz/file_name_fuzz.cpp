// URL -> local file name of a download. Property: the name is "" (the item fails) or a plain
// name inside the target folder: no separator, NUL or control character (C0, DEL, C1), not
// "." or "..".
#include "fuzz/FuzzCheck.h"
#include "platform/PrintableText.h"
#include "platform/download/Addresses.h"

namespace {

bool isPlainName(const QString &name)
{
    // Controls as the rest of the program counts them: C0, DEL and C1.
    return name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
           !qs::hasControl(name);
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
