#include <QApplication>
#include <gtest/gtest.h>

// Every test program has a QApplication, so queued signals, event loops and widgets work.
// Listing the tests (ctest's discovery at build time) needs none, and must not need a display.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
