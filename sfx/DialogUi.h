/*
 * DialogUi.h -- sfxstub's Win32 user interface: the main dialog, the
 * overwrite, password and new-folder dialogs, the About box and the
 * command run after extraction.
 *
 * The engine (SFXmisc, Dialog) reaches this code only through SfxUi.h;
 * the procedures here call the engine directly.  Control IDs are in
 * SfxIds.h, shared with the resource script.
 */
#ifndef DIALOGUI_H
#define DIALOGUI_H

#include <windows.h>

/* The main dialog, recorded at the end of its initialisation; the
 * overwrite question reaches its radio buttons through it. */
extern HWND MainDialogHandle;
/* The user left the folder browser with its " 新增 " button. */
extern bool NewFolderRequested;

/* ---- DialogMain.cpp ------------------------------------------------ */
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/* Enable or disable every visible child of the dialog that is not a
 * static text: nothing may start a second extraction meanwhile. */
void EnableDialogControls(HWND dialog, bool enable);
/* The system folder browser; true when it was left with " 新增 ". */
bool BrowseForDestination(HWND owner, char *buffer);

/* ---- DialogBoxes.cpp ----------------------------------------------- */
INT_PTR CALLBACK OverwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/* Create parent + name (every missing level) and make it current. */
bool CreateSubfolder(const char *parent, const char *name);
void ShowAboutBox(HWND owner);
/* Centre a window on the screen. */
void CenterWindow(HWND window);

/* ---- RunCommand.cpp ------------------------------------------------ */
/* The run check box's label; gives DestinationFolder its backslash. */
const char *BuildRunCaption(void);
/* After a successful extraction: run the header's command when the run
 * box is ticked.  A command that cannot be started is reported. */
void RunAfterExtraction(LRESULT checkState);

#endif
