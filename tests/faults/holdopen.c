/*
 * holdopen.c -- another program holding a file open, for the fault
 * tests under Wine: opens FILE for reading and lets others read it, but
 * not write, rename or delete it (no write or delete sharing), as an
 * editor or a running program would.  Creates READY once the file is
 * open and holds it until STOP exists (at most two minutes).
 *
 *   holdopen FILE READY STOP
 * exit: 0 after holding the file, 2 when it cannot be opened, 64 usage
 */
#include <windows.h>

#define POLL_MS 100
#define MAX_POLLS 1200

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle(ready);
    for (int i = 0; i < MAX_POLLS && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(POLL_MS);
    CloseHandle(held);
    return 0;
}
