/*
 * sfxstub.cpp -- the self-extractor's program body.
 *
 * Start-up, in order: restrict where DLLs may come from, open our own
 * file (kept open for the whole run as ArchiveHandle), build the CRC
 * table, read the header appended at STUB_SIZE (with the archive-end
 * check and the start message), then run "MainDialog" until it ends.
 * Every failure before the dialog ends the program with a message box.
 *
 * The stub is built without the C runtime's start-up code (it must fit
 * in STUB_SIZE bytes): StubStart is the entry point and ends the process
 * itself.  Exit code 0 once the dialog has run, 1 when the program ended
 * without it (a start-up failure, the start message declined, or a
 * dialog the system could not create).
 */
#include <windows.h>

#include "Dialog.h"
#include "DialogUi.h"
#include "SFXgbls.h"
#include "platform.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

enum { ExitNormal = 0, ExitNoDialog = 1 };

/* A self-extractor is started from download folders full of other
 * people's files: no DLL may be loaded from there, nor from the current
 * folder.  SetDefaultDllDirectories (Windows 8, and 7/Vista with
 * KB2533623) limits every later load to the system folder; older systems
 * lack it, so it is looked up at run time, and SetDllDirectoryA("")
 * at least takes the current folder out of the search there. */
static void RestrictDllSearch(void)
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel)
        return;
    SetDefaultDllDirectoriesFn setDefault =
        (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    SetDllDirectoryFn setDirectory = (SetDllDirectoryFn)(void *)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDirectory)
        setDirectory("");
}

static bool OpenOwnFile(void)
{
    char path[MAX_PATH + 1];
    if (!PlatModulePath(path, sizeof path))
        path[0] = 0;
    ArchiveHandle = path[0] ? PlatOpenRead(path, PlatShareRead) : 0;
    if (!ArchiveHandle) {
        MessageBoxA(NULL, path, "Error reading archive.", MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

static UINT RunStub(void)
{
    RestrictDllSearch();
    InitSfxTexts();
    if (!OpenOwnFile())
        return ExitNoDialog;
    BuildCrcTable();
    UINT code = ExitNoDialog;
    if (ReadSfxHeader() &&
        DialogBoxParamA(GetModuleHandleA(NULL), "MainDialog", NULL, MainDialogProc, 0) != -1)
        code = ExitNormal;
    if (!PlatClose(ArchiveHandle))
        MessageBoxA(NULL, "Cannot close the file", "Error..", MB_OK | MB_ICONERROR);
    return code;
}

extern "C" void WINAPI StubStart(void)
{
    ExitProcess(RunStub());
}
