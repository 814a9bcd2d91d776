#pragma once

// The window as a program of its own: what the executable runs when no command is asked for.
// Nothing here needs Qt Widgets to be included, so the executable can name the entry point
// without linking the window.
namespace qs {

// Makes the QApplication, installs the translations, opens the main window and runs until it
// closes; returns the exit code. `argc` must outlive the call (QApplication keeps it).
int runWindow(int &argc, char **argv);

// Where the window is built as a module of its own (loaded only when it opens), the C name of
// its entry point: int quarrystone_window_main(int *argc, char **argv), as runWindow().
inline constexpr char kWindowEntryPoint[] = "quarrystone_window_main";
using WindowEntryPoint = int (*)(int *argc, char **argv);

} // namespace qs
