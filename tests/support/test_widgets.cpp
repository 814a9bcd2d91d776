// Linked into the test programs that make widgets (an object of its own, so it is always
// linked): their main() starts a QApplication.
#include "support/TestApplication.h"

namespace {

const bool kMakesWidgets = (qs::test::g_makesWidgets = true);

} // namespace
