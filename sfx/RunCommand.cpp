/*
 * RunCommand.cpp -- the command run after a successful extraction, and
 * the run check box's label built from it.
 *
 * CommandText is   program [ "|" parameters ]   where "><" in either part
 * stands for the destination folder with its trailing backslash.  A
 * program ending in ".inf" is installed through the system's setup
 * engine; anything else is opened through the shell, with the
 * destination as working folder.  Nothing is waited for.
 *
 * A self-extractor runs from download folders full of strangers' files,
 * so the installer and its DLL are named by their full paths in the
 * system's own folders, never by bare names the current folder could
 * answer.  A command that cannot be started is reported: the user must
 * not believe the update ran.
 */
#include <windows.h>
#include <shellapi.h>

#include "DialogUi.h"
#include "SFXgbls.h"
#include "SFXstrings.h"

#define FOLDER_MARKER "><"
#define PART_BUF (2 * TEXT_BUF + 40)    /* a part with the folder put in */

static char ProgramPart[PART_BUF];
static char ParameterPart[PART_BUF];
static char RunLabel[2 * TEXT_BUF + 40];
static char Installer[3 * MAX_PATH + PART_BUF];

/* Position of the first "><" (a ">" that is a character of its own,
 * followed by "<"), or -1. */
static int32_t FindFolderMarker(const char *text)
{
    for (int32_t from = 0;;) {
        int32_t at = FindFirstChar(text + from, '>');
        if (at < 0)
            return -1;
        at += from;
        if (text[at + 1] == '<')
            return at;
        from = at + 1;
    }
}

/* Replace every "><" in text (cap bytes) by replacement; a replacement
 * that would not fit ends the work there. */
static void ReplaceFolderMarker(char *text, const char *replacement, int32_t cap)
{
    char rest[PART_BUF + TEXT_BUF];
    for (;;) {
        int32_t at = FindFolderMarker(text);
        if (at < 0)
            return;
        CopyText(rest, text + at + 2, sizeof rest);
        text[at] = 0;
        if (!AppendText(text, replacement, cap) || !AppendText(text, rest, cap))
            return;
    }
}

/* Part 1 (the program) or 2 (the parameters) of CommandText into out,
 * the folder put in, in its short form when the system has a shorter
 * one (the files exist once extracted). */
static void GetCommandPart(int part, char *out)
{
    AddBackslash(DestinationFolder);
    int32_t bar = FindFirstChar(CommandText, '|');
    if (part == 1) {
        CopyText(out, CommandText, PART_BUF);
        if (bar >= 0)
            out[bar] = 0;
    } else {
        CopyText(out, bar >= 0 ? CommandText + bar + 1 : "", PART_BUF);
    }
    ReplaceFolderMarker(out, DestinationFolder, PART_BUF);
    char shortForm[PART_BUF];
    DWORD n = GetShortPathNameA(out, shortForm, sizeof shortForm);
    if (n > 0 && n < (DWORD)TextLength(out))
        CopyText(out, shortForm, PART_BUF);
}

/* Ends in ".inf", in any letter case. */
static bool IsInfFile(const char *text)
{
    int32_t n = TextLength(text);
    if (n < 4)
        return false;
    const char *e = text + n - 4;
    return e[0] == '.' && (e[1] & ~0x20) == 'I' && (e[2] & ~0x20) == 'N' && (e[3] & ~0x20) == 'F';
}

const char *BuildRunCaption(void)
{
    char name[256];
    GetCommandPart(1, ProgramPart);
    GetCommandPart(2, ParameterPart);
    CopyText(RunLabel, "解壓縮完成之後，  >< : ", sizeof RunLabel);
    ExtractName(ProgramPart, name);
    AppendText(RunLabel, name, sizeof RunLabel);
    AppendText(RunLabel, " ", sizeof RunLabel);
    ExtractName(ParameterPart, name);
    AppendText(RunLabel, name, sizeof RunLabel);
    ReplaceFolderMarker(RunLabel, IsInfFile(ProgramPart) ? "install" : "run", sizeof RunLabel);
    return RunLabel;
}

/* folder (from GetSystemDirectoryA or GetWindowsDirectoryA) + "\" + name,
 * appended to Installer.  False when the folder is unknown. */
static bool AppendSystemFile(UINT (WINAPI *folderOf)(LPSTR, UINT), const char *name)
{
    char path[MAX_PATH + 16];
    UINT n = folderOf(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    AddBackslash(path);
    return AppendText(path, name, sizeof path) && AppendText(Installer, path, sizeof Installer);
}

/* The setup engine's command for the INF file at path: on the Windows
 * 95 family rundll.exe and setupx.dll, on the NT family rundll32.exe and
 * setupapi.dll, each from the system's own folder; 132 is the reboot
 * mode.  Returns WinExec's value (0: nothing started). */
static UINT RunInfInstall(const char *path, const char *parameters)
{
    bool ntSection = SameText(parameters, ".ntx86");
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return 0;
    Installer[0] = 0;
    bool named = true;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        named = AppendSystemFile(GetWindowsDirectoryA, "rundll.exe ") &&
                AppendSystemFile(GetSystemDirectoryA, "setupx.dll,InstallHinfSection DefaultInstall 132 ");
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        named = AppendSystemFile(GetSystemDirectoryA, "rundll32.exe ") &&
                AppendSystemFile(GetSystemDirectoryA, "setupapi.dll,InstallHinfSection DefaultInstall") &&
                AppendText(Installer, ntSection ? ".ntx86 132 " : " 132 ", sizeof Installer);
    }
    if (!named || !AppendText(Installer, path, sizeof Installer))
        return 0;
    return WinExec(Installer, SW_SHOW);
}

static void ReportNotStarted(const char *command)
{
    char text[PART_BUF + 64];
    CopyText(text, "無法執行這個命令：\r\n", sizeof text);
    AppendText(text, command, sizeof text);
    MessageBoxA(NULL, text, "錯誤...", MB_OK | MB_ICONERROR);
}

void RunAfterExtraction(LRESULT checkState)
{
    if (checkState != BST_CHECKED || !HasCommand)
        return;
    GetCommandPart(1, ProgramPart);
    GetCommandPart(2, ParameterPart);
    char previous[MAX_PATH];
    DWORD kept = GetCurrentDirectoryA(MAX_PATH - 1, previous);
    if (DefaultFolderText[0])
        SetCurrentDirectoryA(DefaultFolderText);
    if (TextLength(ProgramPart) > 4) {
        bool started;
        if (IsInfFile(ProgramPart))
            started = RunInfInstall(ProgramPart, ParameterPart) > 31;
        else
            started = (INT_PTR)ShellExecuteA(NULL, "open", ProgramPart, ParameterPart, DestinationFolder,
                                             SW_SHOW) > 32;
        if (!started)
            ReportNotStarted(ProgramPart);
    }
    if (kept > 0 && kept < MAX_PATH - 1)
        SetCurrentDirectoryA(previous);
}
