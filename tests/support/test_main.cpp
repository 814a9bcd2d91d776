#include "support/TestApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace qs::test {

bool g_makesWidgets = false;

} // namespace qs::test

namespace {

// Each test gets a cache folder of its own, the programs it runs too: a file one test left in
// the user's cache must never answer for another's download.
class FreshCacheFolder : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_folder->path()));
    }
    void OnTestEnd(const testing::TestInfo &) override { m_folder.reset(); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace

// Every test program has an application object, so queued signals and event loops work: a
// QApplication (offscreen) where the program makes widgets (it links qs_test_widgets), else a
// QCoreApplication, which starts in a fraction of the time. Listing the tests needs neither.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshCacheFolder);
    if (!qs::test::g_makesWidgets) {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
