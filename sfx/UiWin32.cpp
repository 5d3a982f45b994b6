/*
 * UiWin32.cpp -- the engine's user interface (SfxUi.h) in the stub: the
 * main dialog's member list box, MessageBoxA, and the "PASSWD" and
 * "FileExist" dialogs.  Each list operation is one list box message.
 */
#include <windows.h>

#include "DialogUi.h"
#include "SFXgbls.h"
#include "SfxUi.h"

static LRESULT ListMessage(SfxWindow dialog, int listId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendDlgItemMessageA((HWND)dialog, listId, message, wParam, lParam);
}

void UiListReset(SfxWindow dialog, int listId)
{
    ListMessage(dialog, listId, LB_RESETCONTENT, 0, 0);
}

void UiListAdd(SfxWindow dialog, int listId, const char *name)
{
    ListMessage(dialog, listId, LB_ADDSTRING, 0, (LPARAM)name);
}

int UiListFindExact(SfxWindow dialog, int listId, int after, const char *name)
{
    LRESULT i = ListMessage(dialog, listId, LB_FINDSTRINGEXACT, (WPARAM)after, (LPARAM)name);
    return i == LB_ERR ? -1 : (int)i;
}

bool UiListGetSel(SfxWindow dialog, int listId, int index)
{
    return ListMessage(dialog, listId, LB_GETSEL, (WPARAM)index, 0) > 0;
}

void UiListSetSel(SfxWindow dialog, int listId, int index, bool selected)
{
    ListMessage(dialog, listId, LB_SETSEL, selected, (LPARAM)index);
}

int UiListSelCount(SfxWindow dialog, int listId)
{
    LRESULT n = ListMessage(dialog, listId, LB_GETSELCOUNT, 0, 0);
    return n == LB_ERR ? 0 : (int)n;
}

int UiListCount(SfxWindow dialog, int listId)
{
    LRESULT n = ListMessage(dialog, listId, LB_GETCOUNT, 0, 0);
    return n == LB_ERR ? 0 : (int)n;
}

int UiMessageBox(const char *text, const char *caption, unsigned style)
{
    return MessageBoxA(NULL, text, caption, style);
}

void UiAskPassword(void)
{
    PasswordText[0] = 0;
    PasswordLength = 0;
    DialogBoxParamA(GetModuleHandleA(NULL), "PASSWD", NULL, PasswordDialogProc, 0);
}

void UiAskOverwrite(void)
{
    /* A dialog that cannot be shown answers No: nothing is overwritten. */
    OverwriteAnswer = false;
    DialogBoxParamA(GetModuleHandleA(NULL), "FileExist", NULL, OverwriteDialogProc, 0);
}

void UiPumpMessage(void)
{
    MSG msg;
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
