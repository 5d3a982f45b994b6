/*
 * platform_win32.cpp -- the Win32 backend: kernel32 for files, names and
 * the system, advapi32 for the registry.  ANSI ("A") functions only, so
 * paths and texts are in the system's ANSI code page (Big5 at home).
 *
 * Only calls that exist on both the Windows 95 family and the NT family
 * are used (SetFilePointer with a high part, not SetFilePointerEx).
 */
#include <windows.h>
#include <string.h>

#include "platform.h"
#include "platform_native.h"

// Gives 1 or 0 for whether c opens a double-byte character in the system's ANSI code page; the
// system call's nonzero result is folded to 1.
int PlatIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

/* ---- why a call failed ------------------------------------------------ */

int NativeErrorCode(void) { return (int)GetLastError(); }

/* The one place that sorts system error codes by what the user is told. */
int NativeErrorKind(int code)
{
    // Each code not listed falls to PlatErrOther; for example ERROR_HANDLE_DISK_FULL is told as
    // PlatErrDiskFull, the same as ERROR_DISK_FULL.
    switch ((DWORD)code) {
    case NO_ERROR:
        return PlatErrNone;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return PlatErrDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
        return PlatErrAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return PlatErrInUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return PlatErrNotFound;
    default:
        return PlatErrOther;
    }
}

uint32_t NativeErrorText(int code, char *buf, uint32_t cap)
{
    // Language 0 lets the system choose the text's language; a text that does not fit makes the
    // call fail, and n >= cap is treated the same, so cap must be at least 1 for buf[0] to be
    // written.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             (DWORD)code, 0, buf, cap, NULL);
    if (n == 0 || n >= cap) {
        buf[0] = 0;
        return 0;
    }
    /* One line: the system's text ends with a line break. */
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
        buf[--n] = 0;
    // The length after trimming: "Access is denied.\r\n" (19 bytes) comes back as 17.
    return n;
}

/* A failing return of an operation: its code is noted first. */
static int Failed(void)
{
    NoteNativeFailure();
    return 0;
}

/* Does the text end with "\" -- a real one, not a Big5 trail byte? */
static int EndsWithBackslash(const char *s)
{
    // last is set only by a single-byte character, and a lead byte with its trail byte clears it,
    // so a trail byte equal to '\\' never counts; '/' counts as a separator too.
    int last = 0;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if (PlatIsLeadByte(*p) && p[1]) {
            p++;
            last = 0;
            continue;
        }
        last = (*p == '\\' || *p == '/');
    }
    return last;
}

int NativeOpen(const char *path, int mode, int share, NativeHandle *h)
{
    HANDLE f;
    // Reading shares only what the caller asks for; every writing mode below lets others read but
    // not write.
    if (mode == NativeOpenExisting) {
        DWORD sh = 0;
        if (share & PlatShareRead)
            sh |= FILE_SHARE_READ;
        if (share & PlatShareWrite)
            sh |= FILE_SHARE_WRITE;
        f = CreateFileA(path, GENERIC_READ, sh, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    } else {
        // NativeCreateNew fails on an existing file, NativeOpenUpdate needs one, and any other
        // mode creates or truncates.
        DWORD how = mode == NativeCreateNew    ? CREATE_NEW
                    : mode == NativeOpenUpdate ? OPEN_EXISTING
                                               : CREATE_ALWAYS;
        f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, how,
                        FILE_ATTRIBUTE_NORMAL, NULL);
    }
    if (f == INVALID_HANDLE_VALUE)
        return Failed();
    *h = (NativeHandle)f;
    return 1;
}

// On failure the "|| Failed()" notes the error and yields 0; on success 1.
int NativeClose(NativeHandle h) { return CloseHandle((HANDLE)h) != 0 || Failed(); }

/* The Windows 95 family reads and writes files at the file pointer
 * only (no offset in an OVERLAPPED there), so each positioned call
 * moves it first. */
static int SeekTo(NativeHandle h, uint64_t position)
{
    LONG high = (LONG)(position >> 32);
    // A low part of 0xFFFFFFFF is also a real position (0x1FFFFFFFF, for one), so only the last
    // error tells a failure apart.
    DWORD low = SetFilePointer((HANDLE)h, (LONG)(DWORD)position, &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return Failed();
    return 1;
}

int NativeReadAt(NativeHandle h, uint64_t position, void *buf, uint32_t n, uint32_t *got)
{
    DWORD r = 0;
    if (!SeekTo(h, position))
        return 0;
    // At the end of the file ReadFile still succeeds with fewer bytes; *got tells the caller how
    // many, 0 at the end.
    if (!ReadFile((HANDLE)h, buf, n, &r, NULL))
        return Failed();
    *got = r;
    return 1;
}

int NativeWriteAt(NativeHandle h, uint64_t position, const void *buf, uint32_t n)
{
    const char *p = (const char *)buf;
    if (!SeekTo(h, position))
        return 0;
    // Partial writes move p forward until all n bytes are out.
    while (n > 0) {
        DWORD w = 0;
        if (!WriteFile((HANDLE)h, p, n, &w, NULL))
            return Failed();
        // A write that succeeds with no bytes would loop for ever, so it is given an error code
        // and fails.
        if (w == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return Failed();
        }
        p += w;
        n -= w;
    }
    return 1;
}

int NativeSize(NativeHandle h, uint64_t *size)
{
    DWORD high = 0;
    // As with the file pointer, INVALID_FILE_SIZE can be a real low part, so the last error
    // decides.
    DWORD low = GetFileSize((HANDLE)h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return Failed();
    *size = ((uint64_t)high << 32) | low;
    return 1;
}

// The high 16 bits are the DOS date and the low 16 the time; DOS times are local, so they go to
// UTC before only the last-write time is set; these failures are not noted through Failed.
int NativeSetDosTime(NativeHandle h, uint32_t dosDateTime)
{
    FILETIME local, utc;
    if (!DosDateTimeToFileTime((WORD)(dosDateTime >> 16), (WORD)dosDateTime, &local))
        return 0;
    if (!LocalFileTimeToFileTime(&local, &utc))
        return 0;
    return SetFileTime((HANDLE)h, NULL, NULL, &utc) != 0;
}

uint32_t PlatGetDosTime(const char *path)
{
    WIN32_FIND_DATAA fd;
    // The entry is read without opening the file; 0 stands for any failure.
    HANDLE s = FindFirstFileA(path, &fd);
    if (s == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(s);
    FILETIME local;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    return ((uint32_t)date << 16) | time;
}

int PlatPathKind(const char *path)
{
    // An empty path is missing without asking the system.
    if (!*path)
        return PlatMissing;
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return PlatMissing;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? PlatIsFolder : PlatIsFile;
}

int PlatRename(const char *from, const char *to) { return MoveFileA(from, to) != 0 || Failed(); }
int PlatDeleteFile(const char *path) { return DeleteFileA(path) != 0 || Failed(); }
int PlatMakeFolder(const char *path) { return CreateDirectoryA(path, NULL) != 0 || Failed(); }

int PlatMakeWritable(const char *path)
{
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return Failed();
    // Only the read-only bit is cleared and the other attributes are kept; a writable file is left
    // alone.
    if (!(a & FILE_ATTRIBUTE_READONLY))
        return 1;
    return SetFileAttributesA(path, a & ~FILE_ATTRIBUTE_READONLY) != 0 || Failed();
}

int PlatListFolder(const char *folder, PlatFolderVisitor visit, void *ctx)
{
    char pattern[MAX_PATH + 4];
    size_t n = strlen(folder);
    // Room for the separator, the '*' and the NUL; a folder too long fails without a noted error.
    if (n + 3 > sizeof pattern)
        return 0;
    memcpy(pattern, folder, n);
    // "C:\Temp" becomes "C:\Temp\*", while an empty folder gives "*" in the current folder.
    if (n && !EndsWithBackslash(folder))
        pattern[n++] = '\\';
    pattern[n++] = '*';
    pattern[n] = 0;

    WIN32_FIND_DATAA fd;
    HANDLE s = FindFirstFileA(pattern, &fd);
    if (s == INVALID_HANDLE_VALUE)
        return Failed();
    do {
        // A nonzero result from the visitor stops the listing; the end of the entries also returns
        // 1.
        if (visit(fd.cFileName, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, ctx))
            break;
    } while (FindNextFileA(s, &fd));
    FindClose(s);
    return 1;
}

uint32_t PlatTempFolder(char *buf, uint32_t cap)
{
    char tmp[MAX_PATH + 2];
    // When tmp is too small the call returns the size it needs, above MAX_PATH, which fails here;
    // tmp keeps room for an added backslash and the NUL.
    DWORD n = GetTempPathA(MAX_PATH, tmp);
    if (n == 0 || n > MAX_PATH)
        return 0;
    if (!EndsWithBackslash(tmp)) {
        tmp[n++] = '\\';
        tmp[n] = 0;
    }
    // cap must hold the text and its NUL.
    if (n + 1 > cap)
        return 0;
    memcpy(buf, tmp, n + 1);
    return n;
}

uint32_t PlatModulePath(char *buf, uint32_t cap)
{
    // A cut-off name makes the call return cap, so n >= cap means it did not fit.
    DWORD n = GetModuleFileNameA(NULL, buf, cap);
    if (n == 0 || n >= cap)
        return 0;
    return n;
}

int PlatRegRead(int root, const char *key, const char *value, int allAccess,
                void *buf, uint32_t cap, uint32_t *size)
{
    HKEY r, k;
    switch (root) {
    case PlatHKCU: r = HKEY_CURRENT_USER; break;
    case PlatHKLM: r = HKEY_LOCAL_MACHINE; break;
    case PlatHKU:  r = HKEY_USERS; break;
    // Any other root reads nothing.
    default: return 0;
    }
    if (RegOpenKeyExA(r, key, 0, allAccess ? KEY_ALL_ACCESS : KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    // With no buffer, sz 0 asks only for the value's size, which comes back in *size; with a
    // buffer, a value larger than cap fails.
    DWORD sz = buf ? cap : 0;
    LONG rc = RegQueryValueExA(k, value, NULL, NULL, (BYTE *)buf, &sz);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return 0;
    if (size)
        *size = sz;
    return 1;
}
