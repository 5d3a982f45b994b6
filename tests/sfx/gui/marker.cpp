/*
 * marker.cpp -- the program a self-extractor's command runs in the GUI
 * tests.  It records how it was started, its arguments and working
 * folder, in marker.txt beside itself, and ends:
 *
 *     args=<the command line after the program's name>
 *     cwd=<the working folder>
 *
 * The file is written under another name and renamed, so a test that
 * polls for marker.txt never reads half of it.
 */
#include <windows.h>
#include <string.h>

static void Append(char *dst, const char *src, size_t cap)
{
    size_t n = strlen(dst);
    while (*src && n + 1 < cap)
        dst[n++] = *src++;
    dst[n] = 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int)
{
    char folder[MAX_PATH + 16], cwd[MAX_PATH + 1], text[3 * MAX_PATH + 64] = "";
    DWORD n = GetModuleFileNameA(NULL, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 2;
    char *slash = strrchr(folder, '\\');
    if (slash)
        slash[1] = 0;
    if (!GetCurrentDirectoryA(sizeof cwd, cwd))
        cwd[0] = 0;
    Append(text, "args=", sizeof text);
    Append(text, args, sizeof text);
    Append(text, "\r\ncwd=", sizeof text);
    Append(text, cwd, sizeof text);
    Append(text, "\r\n", sizeof text);

    char temp[MAX_PATH + 32], final[MAX_PATH + 32];
    strcpy(temp, folder);
    strcat(temp, "marker.tmp");
    strcpy(final, folder);
    strcat(final, "marker.txt");
    HANDLE f = CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(f, text, (DWORD)strlen(text), &written, NULL) && written == strlen(text);
    ok = CloseHandle(f) && ok;
    return ok && MoveFileExA(temp, final, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
