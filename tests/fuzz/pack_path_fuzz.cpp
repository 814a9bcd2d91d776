// A path from a pack -> the path a file is written to. Property: a path that passes is
// relative, "/"-separated, free of "", "." and ".." steps, controls and ":", is
// not in the program's own folder, and passes again unchanged; one that fails has no path.
#include "fuzz/FuzzCheck.h"
#include "packs/PackPath.h"
#include "platform/PrintableText.h"

#include <QStringList>

namespace {

bool isUsable(const QString &path)
{
    if (path.isEmpty() || path.contains(u'\\') || path.startsWith(u'/') || qs::hasControl(path))
        return false;
    if (path.contains(u':'))
        return false;
    const QStringList steps = path.split(u'/');
    for (const QString &step : steps) {
        if (step.isEmpty() || step == u"." || step == u"..")
            return false;
    }
    QString first = steps.first();
    while (first.endsWith(u'.') || first.endsWith(u' '))
        first.chop(1);
    return first.compare(QStringView(qs::packs::kOwnFolderName), Qt::CaseInsensitive) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString raw = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qs::packs::CheckedPath checked = qs::packs::checkPackPath(raw);
    QS_FUZZ_CHECK(checked.raw == raw);
    if (!checked.ok()) {
        QS_FUZZ_CHECK(checked.path.isEmpty());
        return 0;
    }
    QS_FUZZ_CHECK(isUsable(checked.path));
    QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(checked.path));
    const qs::packs::CheckedPath again = qs::packs::checkPackPath(checked.path);
    QS_FUZZ_CHECK(again.ok() && again.path == checked.path);
    return 0;
}
