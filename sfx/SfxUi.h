/*
 * SfxUi.h -- what the extraction engine needs from a user interface.
 *
 * The engine (header reader, ZIP walk) talks to the user only through
 * these procedures.  In the stub they are the main dialog's member list
 * box, MessageBoxA and the "PASSWD" / "FileExist" dialogs; in sfxtool
 * they are a member list in memory and the terminal.  Each program links
 * exactly one implementation; none lives in the sfxengine library.
 *
 * The list box operations mirror the Win32 list box messages the engine
 * relies on (LB_RESETCONTENT, LB_ADDSTRING, LB_FINDSTRINGEXACT,
 * LB_GETSEL, LB_SETSEL, LB_GETSELCOUNT, LB_GETCOUNT), so the Win32
 * implementation is one SendMessageA each.
 */
#ifndef SFXUI_H
#define SFXUI_H

#include <stdint.h>

typedef void *SfxWindow;         /* HWND in the stub; unused by sfxtool */

/* Message box styles and answers: the Win32 values, passed through. */
#define SFX_MB_OK              0x00
#define SFX_MB_OKCANCEL        0x01
#define SFX_MB_YESNO           0x04
#define SFX_MB_ICONERROR       0x10
#define SFX_MB_ICONQUESTION    0x20
#define SFX_MB_ICONINFORMATION 0x40
#define SFX_IDOK     1
#define SFX_IDCANCEL 2
#define SFX_IDYES    6
#define SFX_IDNO     7

/* ---- member list box ---------------------------------------------- */
void UiListReset(SfxWindow dialog, int listId);
void UiListAdd(SfxWindow dialog, int listId, const char *name);
/* Exact match ignoring case, searching from the item after 'after' (-1:
 * from the first) and wrapping around.  Index, or -1 when none. */
int  UiListFindExact(SfxWindow dialog, int listId, int after, const char *name);
bool UiListGetSel(SfxWindow dialog, int listId, int index);
void UiListSetSel(SfxWindow dialog, int listId, int index, bool selected);
int  UiListSelCount(SfxWindow dialog, int listId);
int  UiListCount(SfxWindow dialog, int listId);

/* ---- boxes and questions ------------------------------------------ */
/* A message box without owner window; returns SFX_IDOK etc. */
int  UiMessageBox(const char *text, const char *caption, unsigned style);
/* "PASSWD": leaves the entry in PasswordText / PasswordLength. */
void UiAskPassword(void);
/* "FileExist" about ExistingFileName: leaves the answer in
 * OverwriteAnswer and may switch OverwriteMode for later members. */
void UiAskOverwrite(void);
/* Dispatch one pending window message, if any, so the window stays
 * alive between members. */
void UiPumpMessage(void);

#endif
