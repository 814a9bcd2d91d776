#pragma once
// Where the test programs find what the build made, from their own place (build/tests/):
// found at run time rather than compiled in, so that a test's compile is the same in every
// clone and a compiler cache fed by one serves the next.
#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace qs::test {

// A path relative to the build folder, absolute.
inline QString inBuild(const QString &relative)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                           relative);
}

// The program itself.
inline QString quarrystoneExe()
{
    return inBuild(QStringLiteral("quarrystone"));
}

// The translations made for the tests, and the template of the program's texts.
inline QString testTranslations()
{
    return inBuild(QStringLiteral("tests/test-translations"));
}
inline QString translationTemplate()
{
    return inBuild(QStringLiteral("translations/quarrystone.ts"));
}

} // namespace qs::test
