/*
 * FileDialog.cpp -- the Browse button: the system's file-open dialog
 * picks the target (the file to patch, or any file in the software's
 * folder; the run turns it into its folder in the multi-file layout).
 *
 * The dialog's library is loaded when Browse is first pressed, not with
 * the program: comdlg32 brings the shell's libraries with it, and under
 * Wine loading them added about 60 ms to every start, before the window
 * shows and the run begins, for a button most runs never press.
 */
#include <string.h>

#include "MainWindow.h"
#include <commdlg.h>
#include "Messages.h"
#include "RunDriver.h"

/* The dialog's file-name buffer, in characters, terminator included. */
#define FILE_NAME_CAP 250
#define FILE_DIALOG_FLAGS \
    (OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)
/* The parameter block in the size every Windows version accepts. */
#define OPEN_FILE_NAME_SIZE 76

/* Copies text into out[cap], cut at a whole character when it does not
 * fit: the field may hold far more than the dialog's buffer. */
static void CopyCut(char *out, size_t cap, const char *text)
{
    size_t length = 0;
    while (text[length]) {
        size_t step = CharSize(text + length);
        if (length + step > cap - 1)
            break;
        length += step;
    }
    memcpy(out, text, length);
    out[length] = 0;
}

typedef BOOL(WINAPI *OpenDialogProc)(OPENFILENAMEA *);

/* GetOpenFileNameA from the system folder's comdlg32.dll (never a file
 * of that name beside the program); NULL when it cannot be loaded. */
static OpenDialogProc OpenDialog(void)
{
    static const char library[] = "\\comdlg32.dll";
    static OpenDialogProc proc;
    if (proc)
        return proc;
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + sizeof library > MAX_PATH)
        return NULL;
    memcpy(path + n, library, sizeof library);
    HMODULE module = LoadLibraryA(path);
    if (module)
        proc = (OpenDialogProc)(void *)GetProcAddress(module, "GetOpenFileNameA");
    return proc;
}

void BrowseTarget(void)
{
    char field[TEXT_CAP];
    GetControlText(UiTargetField, field);
    /* A folder: the dialog opens inside it. */
    size_t length = strlen(field);
    if (length > 0 && EndsWithSeparator(field) && length + 1 < sizeof field) {
        field[length] = '.';
        field[length + 1] = 0;
    }

    char name[FILE_NAME_CAP];
    CopyCut(name, sizeof name, field);

    OPENFILENAMEA dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = OPEN_FILE_NAME_SIZE;
    dialog.hwndOwner = MainWindow;
    dialog.lpstrFile = name;
    dialog.nMaxFile = FILE_NAME_CAP;
    dialog.lpstrTitle = "選擇要套用升級程式的目標:";
    dialog.Flags = FILE_DIALOG_FLAGS;
    /* Without the library there is no dialog: as if it were cancelled. */
    OpenDialogProc open = OpenDialog();
    if (open && open(&dialog)) {
        CopyCut(SourceRoot, TEXT_CAP, name);
        SetControlText(UiTargetField, SourceRoot);
    }
    SetRunState(Idle);
}
