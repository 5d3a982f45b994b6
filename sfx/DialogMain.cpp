/*
 * DialogMain.cpp -- "MainDialog", sfxstub's whole user interface between
 * start-up and the end of the program, and its folder browser.
 *
 * The dialog shows the destination folder (field 101, browser "..."),
 * the member list (301 for selecting, 302 for viewing only, in the same
 * place), the overwrite choice (radio buttons 501-503, ID - 501 being
 * the OverwriteMode) and the run check box 1007.  Extract runs the whole
 * extraction inside the command handler; the engine dispatches one
 * pending message per member, so every control that could start a
 * second extraction or change its input is disabled meanwhile.
 */
#include <windows.h>
#include <shlobj.h>

#include "DialogUi.h"
#include "SFXgbls.h"
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxIds.h"

HWND MainDialogHandle;
bool NewFolderRequested;

/* What the browser's window procedure was before we took it over. */
static WNDPROC BrowserDefaultProc;

/* ---- controls ---------------------------------------------------------- */

static BOOL CALLBACK EnableOneControl(HWND child, LPARAM enable)
{
    char className[20];
    if (IsWindowVisible(child) && GetClassNameA(child, className, sizeof className) &&
        !SameText(className, "Static"))
        EnableWindow(child, (BOOL)enable);
    return TRUE;
}

void EnableDialogControls(HWND dialog, bool enable)
{
    EnumChildWindows(dialog, EnableOneControl, enable);
}

/* The folder field into DestinationFolder (at most 259 characters). */
static void ReadFolderField(HWND dialog)
{
    GetDlgItemTextA(dialog, IDC_FOLDER, DestinationFolder, PLAT_MAX_PATH);
}

static void ShowFolderField(HWND dialog)
{
    SetDlgItemTextA(dialog, IDC_FOLDER, DestinationFolder);
}

/* ---- folder browser ------------------------------------------------- */

/* The browser's own procedure, with one more command: " 新增 " closes
 * it as OK does, remembering that a new folder is wanted. */
static LRESULT CALLBACK BrowserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && wParam == IDC_BROWSE_NEW) {
        NewFolderRequested = true;
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        return 1;
    }
    return CallWindowProcA(BrowserDefaultProc, window, message, wParam, lParam);
}

/* " 新增 " beside OK, as high as OK, 90 pixels to its left. */
static void AddNewFolderButton(HWND browser)
{
    HWND ok = GetDlgItem(browser, IDOK);
    RECT r;
    GetWindowRect(ok, &r);
    POINT corner = {r.left, r.top};
    ScreenToClient(browser, &corner);
    HWND button = CreateWindowExA(0, "BUTTON", " 新增 ",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON,
                                  corner.x - 90, corner.y, 75, r.bottom - r.top, browser,
                                  (HMENU)IDC_BROWSE_NEW, GetModuleHandleA(NULL), NULL);
    PostMessageA(button, WM_SETFONT, SendMessageA(ok, WM_GETFONT, 0, 0), TRUE);
    EnableWindow(button, FALSE);
    BrowserDefaultProc = (WNDPROC)SetWindowLongPtrA(browser, GWLP_WNDPROC, (LONG_PTR)BrowserProc);
}

static int CALLBACK BrowserCallback(HWND browser, UINT message, LPARAM lParam, LPARAM)
{
    switch (message) {
    case BFFM_INITIALIZED:
        SetWindowTextA(browser, "解壓縮到 :");
        AddNewFolderButton(browser);
        break;
    case BFFM_SELCHANGED: {
        char path[MAX_PATH];
        HWND ok = GetDlgItem(browser, IDOK);
        if (!SHGetPathFromIDListA((LPCITEMIDLIST)lParam, path))
            EnableWindow(ok, FALSE);
        EnableWindow(GetDlgItem(browser, IDC_BROWSE_NEW), IsWindowEnabled(ok));
        break;
    }
    }
    return 0;
}

bool BrowseForDestination(HWND owner, char *buffer)
{
    char displayName[MAX_PATH];
    BROWSEINFOA info;
    ZeroMemory(&info, sizeof info);
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = "請選擇目的目錄:";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowserCallback;
    NewFolderRequested = false;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item)
        return false;
    SHGetPathFromIDListA(item, buffer);
    IMalloc *shellMalloc;
    if (SHGetMalloc(&shellMalloc) != NOERROR)
        return false;
    shellMalloc->Free(item);
    shellMalloc->Release();
    SetCurrentDirectoryA(buffer);
    return NewFolderRequested;
}

/* ---- commands ---------------------------------------------------------- */

static void ShowInitialMode(HWND dialog)
{
    CheckDlgButton(dialog, IDC_MODE_OVERWRITE + InitialOverwriteMode, BST_CHECKED);
    OverwriteMode = InitialOverwriteMode;
    if (HideOverwriteChoice) {
        DestroyWindow(GetDlgItem(dialog, IDC_MODE_OVERWRITE));
        DestroyWindow(GetDlgItem(dialog, IDC_MODE_SKIP));
        DestroyWindow(GetDlgItem(dialog, IDC_MODE_ASK));
        DestroyWindow(GetDlgItem(dialog, IDC_EXISTING_LABEL));
    }
}

/* The run check box: hidden without a command; with one it is ticked,
 * and stays ticked (so the command runs) when the header hides it. */
static void ShowRunChoice(HWND dialog)
{
    HWND box = GetDlgItem(dialog, IDC_RUN);
    if (!HasCommand) {
        ShowWindow(box, SW_HIDE);
        return;
    }
    SetWindowTextA(box, BuildRunCaption());
    CheckDlgButton(dialog, IDC_RUN, BST_CHECKED);
    if (!ShowRunCheckbox)
        ShowWindow(box, SW_HIDE);
}

static void SelectAllMembers(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_SELECT_LIST, LB_SETSEL, TRUE, -1);
}

static void InitMainDialog(HWND dialog)
{
    HICON icon = LoadIconA(GetModuleHandleA(NULL), "MnIcon");
    SetClassLongPtrA(dialog, GCLP_HICON, (LONG_PTR)icon);
    if (HasDefaultFolder)
        CopyText(DestinationFolder, DefaultFolderText, TEXT_BUF);
    else
        GetCurrentDirectoryA(PLAT_MAX_PATH, DestinationFolder);
    ShowRunChoice(dialog);
    ShowFolderField(dialog);
    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_SETSEL, 0, 0x7FFF);
    ShowInitialMode(dialog);
    SetWindowTextA(dialog, CaptionText);
    CenterWindow(dialog);
    ExtractArchive(dialog, IDC_SELECT_LIST, true);
    if (SelectableFiles) {
        ShowWindow(GetDlgItem(dialog, IDC_VIEW_LIST), SW_HIDE);
    } else {
        ShowWindow(GetDlgItem(dialog, IDC_SELECT_LIST), SW_HIDE);
        ExtractArchive(dialog, IDC_VIEW_LIST, true);
    }
    SelectAllMembers(dialog);
    /* The handle is known from here on: the overwrite question of an
     * automatic extraction reaches the radio buttons through it. */
    MainDialogHandle = dialog;
    if (AutoExtract)
        SendMessageA(dialog, WM_COMMAND, IDC_EXTRACT, 0);
}

static void Extract(HWND dialog)
{
    if (!SelectableFiles) {
        /* Every member goes, and the list being worked through shows. */
        SelectAllMembers(dialog);
        ShowWindow(GetDlgItem(dialog, IDC_VIEW_LIST), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, IDC_SELECT_LIST), SW_SHOW);
    }
    ReadFolderField(dialog);
    RemoveBackslash(DestinationFolder);
    if (!DestinationFolder[0]) {
        GetCurrentDirectoryA(PLAT_MAX_PATH, DestinationFolder);
        ShowFolderField(dialog);
    }
    EnableDialogControls(dialog, false);
    bool done = ExtractArchive(dialog, IDC_SELECT_LIST, false);
    EnableDialogControls(dialog, true);
    if (done) {
        RunAfterExtraction(IsDlgButtonChecked(dialog, IDC_RUN));
        EndDialog(dialog, IDC_EXTRACT);
    }
    if (AutoExtract)
        SendMessageA(dialog, WM_COMMAND, IDC_CLOSE, 0);
}

static void Close(HWND dialog)
{
    ReadFolderField(dialog);
    if (PathExists(DestinationFolder))
        SetCurrentDirectoryA(DestinationFolder);
    EndDialog(dialog, IDC_CLOSE);
}

static void Browse(HWND dialog)
{
    if (BrowseForDestination(dialog, DestinationFolder) &&
        DialogBoxParamA(GetModuleHandleA(NULL), "DLGNEW", dialog, NewFolderDialogProc, 0) != IDOK)
        ReadFolderField(dialog);        /* undo the browser's choice */
    ShowFolderField(dialog);
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        InitMainDialog(dialog);
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_EXTRACT:        Extract(dialog); break;
    case IDC_CLOSE:          Close(dialog); return TRUE;
    case IDC_ABOUT:          ShowAboutBox(dialog); break;
    case IDC_MODE_OVERWRITE:
    case IDC_MODE_SKIP:
    case IDC_MODE_ASK:       OverwriteMode = (uint8_t)(LOWORD(wParam) - IDC_MODE_OVERWRITE); break;
    case IDC_BROWSE:         Browse(dialog); break;
    }
    return FALSE;
}
