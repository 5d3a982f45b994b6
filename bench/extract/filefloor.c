/*
 * filefloor.c -- the least file work an extraction asks of the system,
 * for the extraction bench under Wine (built with the Win32 compiler).
 *
 *     filefloor.exe LIST FOLDER direct|work
 *
 * LIST holds one file a line, "size relative\path".  Each file is made
 * in FOLDER with the calls an extractor cannot do without: its folder
 * once (when it differs from the last file's), create new, write its
 * size in bytes, stamp the time, close.  "work" writes each file under a
 * work name in its folder first and renames it into place, the least a
 * file that may appear only complete takes.  Nothing is decoded or
 * checked: what this costs under Wine and natively is the system's own
 * cost per file, the floor under the extractor's figures.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define PIECE 32768

static char Data[PIECE];

/* Make every folder on the way to path's last "\" (the names are ASCII). */
static void MakeParents(const char *path)
{
    char part[MAX_PATH];
    for (size_t i = 0; path[i] && i < sizeof part - 1; i++) {
        if (path[i] == '\\') {
            memcpy(part, path, i);
            part[i] = 0;
            CreateDirectoryA(part, NULL);
        }
    }
}

static int MakeFile(const char *name, unsigned long size)
{
    FILETIME stamp = {0x2A69C000u, 0x01D2E1C5u};
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = 1;
    while (ok && size > 0) {
        DWORD n = size < PIECE ? size : PIECE, w = 0;
        ok = WriteFile(h, Data, n, &w, NULL) && w == n;
        size -= n;
    }
    ok = SetFileTime(h, NULL, NULL, &stamp) && ok;
    return CloseHandle(h) && ok;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    FILE *list = fopen(argv[1], "r");
    int work = strcmp(argv[3], "work") == 0;
    char line[MAX_PATH + 32], name[MAX_PATH], temp[MAX_PATH], folder[MAX_PATH] = "";
    unsigned long size;
    if (!list)
        return 2;
    while (fgets(line, sizeof line, list)) {
        char rel[MAX_PATH];
        if (sscanf(line, "%lu %259s", &size, rel) != 2)
            continue;
        snprintf(name, sizeof name, "%s\\%s", argv[2], rel);
        char *cut = strrchr(name, '\\');
        size_t n = (size_t)(cut - name);
        if (strncmp(folder, name, n) != 0 || folder[n] != 0) {
            MakeParents(name);
            memcpy(folder, name, n);
            folder[n] = 0;
        }
        if (!work) {
            if (!MakeFile(name, size))
                return 1;
            continue;
        }
        snprintf(temp, sizeof temp, "%s\\~work.tmp", folder);
        if (!MakeFile(temp, size) || !MoveFileA(temp, name))
            return 1;
    }
    fclose(list);
    return 0;
}
