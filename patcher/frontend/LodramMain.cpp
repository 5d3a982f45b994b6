/*
 * LodramMain.cpp -- lodram's program entry: find the payload appended to
 * our own file, then hand over to the main window with the complete
 * command line (program path included, as the system delivers it).
 */
#include "MainWindow.h"
#include "PatchEngine.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    LocatePayload();
    return RunMainWindow(instance, GetCommandLineA());
}
