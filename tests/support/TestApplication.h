#pragma once

namespace qs::test {

// True in a test program that makes widgets: set before main() by qs_test_widgets, which such
// a program links; main() then starts a QApplication instead of a QCoreApplication.
extern bool g_makesWidgets;

} // namespace qs::test
