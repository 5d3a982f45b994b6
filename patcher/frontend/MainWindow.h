/*
 * MainWindow.h -- lodram's main window (Win32 only): the window, its six
 * controls and the operations that only the window offers.
 */
#ifndef MAIN_WINDOW_H
#define MAIN_WINDOW_H

#include <windows.h>

extern HWND MainWindow;
extern HWND ExitButton, ApplyButton, BrowseButton, TargetField, InfoBox, LogList;

/* Program start after LocatePayload: command line, window, first run,
 * message loop.  Returns the program's exit code (0, 1 or 255). */
int RunMainWindow(HINSTANCE instance, const char *commandLine);

/* Installs the UiBackend that writes to the controls above. */
void InstallWindowUi(void);

/* Draws the log list again after a run's changes, whose drawing waits
 * (WindowUi.cpp); called whenever the program waits for input. */
void ShowLog(void);

/* Browse: the file-open dialog; its choice becomes the target. */
void BrowseTarget(void);

#endif
