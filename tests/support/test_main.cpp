#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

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

// Every test program has a QApplication, so queued signals, event loops and widgets work.
// Listing the tests (ctest's discovery at build time) needs none, and must not need a display.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::UnitTest::GetInstance()->listeners().Append(new FreshCacheFolder);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
