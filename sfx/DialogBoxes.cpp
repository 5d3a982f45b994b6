/*
 * DialogBoxes.cpp -- sfxstub's small dialogs: the overwrite question
 * "FileExist", the password entry "PASSWD", the new-folder dialog
 * "DLGNEW" and the About box.
 *
 * Each dialog procedure is a table of two messages, WM_INITDIALOG and
 * WM_COMMAND (the command in the low word of wParam).  Their results
 * travel through the module state: OverwriteAnswer (and OverwriteMode
 * after "do not ask again"), PasswordText / PasswordLength, and
 * DestinationFolder with the new folder appended.
 */
#include <windows.h>

#include "DialogUi.h"
#include "SFXgbls.h"
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxIds.h"

void CenterWindow(HWND window)
{
    RECT r;
    if (!GetWindowRect(window, &r))
        return;
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/* ---- "FileExist" --------------------------------------------------- */

/* Yes or No, possibly for every later file too: then the main dialog's
 * radio buttons show the mode that now applies. */
static void AnswerOverwrite(HWND dialog, bool yes)
{
    OverwriteAnswer = yes;
    if (IsDlgButtonChecked(dialog, IDC_DONT_ASK) != BST_CHECKED)
        return;
    OverwriteMode = yes ? Overwrite : Skip;
    CheckDlgButton(MainDialogHandle, IDC_MODE_ASK, BST_UNCHECKED);
    CheckDlgButton(MainDialogHandle, yes ? IDC_MODE_OVERWRITE : IDC_MODE_SKIP, BST_CHECKED);
}

INT_PTR CALLBACK OverwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    char question[TEXT_BUF + 40];
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        CopyText(question, ExistingFileName, sizeof question);
        AppendText(question, "... 已經存在，要覆寫它嗎？", sizeof question);
        SetDlgItemTextA(dialog, IDC_EXIST_QUESTION, question);
        return FALSE;
    case WM_COMMAND:
        /* IDCANCEL is also Escape and the close box: No. */
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            return FALSE;
        AnswerOverwrite(dialog, LOWORD(wParam) == IDOK);
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

/* ---- "PASSWD" -------------------------------------------------------- */

/* Only OK leaves it: there is no Cancel, no close box, and Escape
 * (IDCANCEL) is ignored.  An empty entry is an answer too. */
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK)
            return FALSE;
        PasswordLength = GetDlgItemTextA(dialog, IDC_PASSWORD, PasswordText, PASSWORD_BUF);
        PasswordText[PasswordLength] = 0;
        EndDialog(dialog, IDOK);
        return FALSE;
    }
    return FALSE;
}

/* ---- "DLGNEW" -------------------------------------------------------- */

bool CreateSubfolder(const char *parent, const char *name)
{
    char folder[TEXT_BUF + TEXT_BUF];
    if (FindFirstChar(name, ':') >= 0)
        return false;                   /* a drive or an absolute path */
    while (*name == '\\')
        name++;                         /* only for the creation */
    if (!*name)
        return false;
    CopyText(folder, parent, sizeof folder);
    AppendText(folder, name, sizeof folder);
    CreateFolderChain(folder);
    /* Relative to the current folder, which the browser made the parent. */
    CopyText(folder, name, sizeof folder);
    AddBackslash(folder);
    if (!PathExists(folder))
        return false;
    return SetCurrentDirectoryA(name) != 0;
}

static void CreateNamedFolder(HWND dialog)
{
    char name[TEXT_BUF];
    GetDlgItemTextA(dialog, IDC_NEW_NAME, name, PLAT_MAX_PATH);
    if (!name[0]) {
        EndDialog(dialog, IDOK);        /* the folder stays, with its "\" */
        return;
    }
    if (!CreateSubfolder(DestinationFolder, name)) {
        MessageBoxA(dialog, "Error in directory ..", "Error..", MB_OK | MB_ICONHAND);
        return;                         /* another try */
    }
    /* The folder exists either way; a name too long for the field's
     * buffer is left out rather than cut. */
    if (TextLength(DestinationFolder) + TextLength(name) + 1 < PLAT_MAX_PATH)
        AppendText(DestinationFolder, name, TEXT_BUF);
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        AddBackslash(DestinationFolder);
        CenterWindow(dialog);
        SetDlgItemTextA(dialog, IDC_PARENT_FOLDER, DestinationFolder);
        SetFocus(GetDlgItem(dialog, IDC_NEW_NAME));
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            CreateNamedFolder(dialog);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        break;
    }
    return FALSE;
}

/* ---- About --------------------------------------------------------- */

static const char AboutText[] =
    "Calbrix 自解壓縮程式 1.0\r\n"
    "\r\n"
    "這個自解壓縮 Zip 壓縮檔是由 Calbrix 自解壓縮程式所建立。\r\n"
    "\r\n"
    "要取得更多有關 Calbrix 的資訊，請觀看 :\r\n"
    "www.calbrix.example\r\n"
    "\r\n"
    "特別感謝於 :\r\n"
    "- 解壓縮引擎小組 (inflate@calbrix.example)\r\n"
    "- 加密相容性測試 (crypto@calbrix.example)\r\n"
    "- 繁體中文介面 (big5@calbrix.example)\r\n"
    "- 安裝程式整合 (setup@calbrix.example)\r\n"
    "\r\n"
    "致謝於 :\r\n"
    "- 測試志工 (test@calbrix.example)\r\n"
    "- 文件小組 (docs@calbrix.example)\r\n"
    "- 使用者支援 (support@calbrix.example)\r\n"
    "- 圖示設計 (icon@calbrix.example)\r\n"
    "- 發行管理 (release@calbrix.example)";

void ShowAboutBox(HWND owner)
{
    MessageBoxA(owner, AboutText, "關於 Calbrix 自解壓縮程式...", MB_OK);
}
