// The window module's only exported symbol: the executable loads this module when the window
// opens, so that the command line starts without Qt Widgets, Gui and their libraries.
#include "app/WindowMain.h"

#include <QtGlobal>

#include <type_traits>

extern "C" Q_DECL_EXPORT int quarrystone_window_main(int *argc, char **argv)
{
    return qs::runWindow(*argc, argv);
}

// The executable calls it through this type.
static_assert(std::is_same_v<decltype(&quarrystone_window_main), qs::WindowEntryPoint>);
