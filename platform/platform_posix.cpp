/*
 * platform_posix.cpp -- the POSIX backend, so the engines run natively on
 * Linux for tests, sanitizers, fuzzers and benchmarks.
 *
 * It behaves as a Win32 system whose ANSI code page is 950 would, as far
 * as the engines can tell: paths use "\" (turned into "/" here, stepping
 * over Big5 trail bytes), folders never open as files, a rename does not
 * replace an existing file, and MS-DOS stamps are local time.
 */
#include <dirent.h>
#include <stdio.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"
#include "platform_native.h"

int PlatIsLeadByte(unsigned char c)
{
    /* Big5 (code page 950) lead bytes. */
    return c >= 0x81 && c <= 0xFE;
}

int PosixPath(const char *path, char *out, size_t cap)
{
    size_t i = 0;
    for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
        if (i + 2 >= cap)
            return 0;
        if (PlatIsLeadByte(*p) && p[1]) {
            out[i++] = (char)*p++;
            out[i++] = (char)*p;
            continue;
        }
        out[i++] = *p == '\\' ? '/' : (char)*p;
    }
    out[i] = 0;
    return 1;
}

/* ---- why a call failed ------------------------------------------------ */

int NativeErrorCode(void) { return errno; }

/* The one place that sorts errno values by what the user is told. */
int NativeErrorKind(int code)
{
    switch (code) {
    case 0:
        return PlatErrNone;
    case ENOSPC:
    case EDQUOT:
        return PlatErrDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return PlatErrAccessDenied;
    case EBUSY:
    case ETXTBSY:
        return PlatErrInUse;
    case ENOENT:
    case ENOTDIR:
        return PlatErrNotFound;
    default:
        return PlatErrOther;
    }
}

uint32_t NativeErrorText(int code, char *buf, uint32_t cap)
{
    snprintf(buf, cap, "%s", strerror(code));
    return (uint32_t)strlen(buf);
}

/* A failing return of an operation: its errno is noted first. */
static int Failed(void)
{
    NoteNativeFailure();
    return 0;
}

/* A failure this backend decides itself, worded as the system would. */
static int FailedWith(int code)
{
    errno = code;
    return Failed();
}

#define MAPPED(var, path)                       \
    char var[4096];                             \
    if (!PosixPath((path), var, sizeof var))    \
        return FailedWith(ENAMETOOLONG)

int NativeOpen(const char *path, int mode, int share, NativeHandle *h)
{
    (void)share; /* POSIX has no sharing modes */
    MAPPED(p, path);
    int flags = O_RDONLY;
    if (mode == NativeCreateAlways)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (mode == NativeCreateNew)
        flags = O_RDWR | O_CREAT | O_EXCL;
    else if (mode == NativeOpenUpdate)
        flags = O_RDWR;
    int fd = open(p, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return Failed();
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        return FailedWith(code);
    }
    *h = fd;
    return 1;
}

int NativeClose(NativeHandle h) { return close((int)h) == 0 || Failed(); }

int NativeReadAt(NativeHandle h, uint64_t position, void *buf, uint32_t n, uint32_t *got)
{
    for (;;) {
        ssize_t r = pread((int)h, buf, n, (off_t)position);
        if (r >= 0) {
            *got = (uint32_t)r;
            return 1;
        }
        if (errno != EINTR)
            return Failed();
    }
}

int NativeWriteAt(NativeHandle h, uint64_t position, const void *buf, uint32_t n)
{
    const char *p = (const char *)buf;
    while (n > 0) {
        ssize_t r = pwrite((int)h, p, n, (off_t)position);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Failed();
        if (r == 0)
            return FailedWith(EIO);
        p += r;
        position += (uint64_t)r;
        n -= (uint32_t)r;
    }
    return 1;
}

int NativeSize(NativeHandle h, uint64_t *size)
{
    struct stat st;
    if (fstat((int)h, &st) != 0)
        return Failed();
    *size = (uint64_t)st.st_size;
    return 1;
}

/* MS-DOS local date/time <-> time_t. */
static int DosToTime(uint32_t dos, time_t *t)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    unsigned date = dos >> 16, tod = dos & 0xFFFF;
    tm.tm_year = (int)((date >> 9) & 0x7F) + 80;
    tm.tm_mon = (int)((date >> 5) & 0x0F) - 1;
    tm.tm_mday = (int)(date & 0x1F);
    tm.tm_hour = (int)(tod >> 11);
    tm.tm_min = (int)((tod >> 5) & 0x3F);
    tm.tm_sec = (int)(tod & 0x1F) * 2;
    /* The same fields Win32's conversion refuses. */
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return 0;
    tm.tm_isdst = -1;
    *t = mktime(&tm);
    return *t != (time_t)-1;
}

int NativeSetDosTime(NativeHandle h, uint32_t dosDateTime)
{
    time_t t;
    if (!DosToTime(dosDateTime, &t))
        return 0;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT; /* access time stays */
    ts[1].tv_sec = t;
    ts[1].tv_nsec = 0;
    return futimens((int)h, ts) == 0;
}

uint32_t PlatGetDosTime(const char *path)
{
    char p[4096];
    struct stat st;
    struct tm tm;
    if (!PosixPath(path, p, sizeof p) || stat(p, &st) != 0 || !localtime_r(&st.st_mtime, &tm) || tm.tm_year < 80)
        return 0;
    uint32_t date = (uint32_t)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    uint32_t tod = (uint32_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return (date << 16) | tod;
}

int PlatPathKind(const char *path)
{
    char p[4096];
    struct stat st;
    if (!*path || !PosixPath(path, p, sizeof p) || stat(p, &st) != 0)
        return PlatMissing;
    if (S_ISDIR(st.st_mode))
        return PlatIsFolder;
    return S_ISREG(st.st_mode) ? PlatIsFile : PlatIsOther;
}

/* Like MoveFile: never replaces.  Where the kernel can refuse an existing
 * name in the rename itself, it does, so that a file someone makes in
 * the moment between a check and the rename is not lost; elsewhere (an
 * older kernel, a file system without the flag) the check comes first. */
int PlatRename(const char *from, const char *to)
{
    MAPPED(a, from);
    MAPPED(b, to);
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return Failed();
#endif
    struct stat st;
    if (lstat(b, &st) == 0)
        return FailedWith(EEXIST);
    return rename(a, b) == 0 || Failed();
}

int PlatDeleteFile(const char *path)
{
    MAPPED(p, path);
    struct stat st;
    if (lstat(p, &st) != 0)
        return Failed();
    if (S_ISDIR(st.st_mode))
        return FailedWith(EISDIR);
    return unlink(p) == 0 || Failed();
}

int PlatMakeFolder(const char *path)
{
    MAPPED(p, path);
    return mkdir(p, 0755) == 0 || Failed();
}

int PlatMakeWritable(const char *path)
{
    MAPPED(p, path);
    struct stat st;
    if (stat(p, &st) != 0)
        return Failed();
    return (st.st_mode & S_IWUSR) || chmod(p, st.st_mode | S_IWUSR) == 0 || Failed();
}

int PlatListFolder(const char *folder, PlatFolderVisitor visit, void *ctx)
{
    MAPPED(p, folder);
    size_t n = strlen(p);
    DIR *d = opendir(n ? p : ".");
    if (!d)
        return Failed();
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        char full[4096 + 256];
        struct stat st;
        int isFolder = 0;
        snprintf(full, sizeof full, "%s%s%s", p, (n && p[n - 1] != '/') ? "/" : "", e->d_name);
        if (stat(full, &st) == 0)
            isFolder = S_ISDIR(st.st_mode);
        if (visit(e->d_name, isFolder, ctx))
            break;
    }
    closedir(d);
    return 1;
}

static uint32_t CopyOut(const char *text, char *buf, uint32_t cap)
{
    size_t n = strlen(text);
    if (n + 1 > cap)
        return 0;
    memcpy(buf, text, n + 1);
    return (uint32_t)n;
}

uint32_t PlatTempFolder(char *buf, uint32_t cap)
{
    const char *t = getenv("TMPDIR");
    char tmp[4096];
    if (!t || !*t)
        t = "/tmp";
    size_t n = strlen(t);
    if (n + 2 > sizeof tmp)
        return 0;
    memcpy(tmp, t, n);
    if (tmp[n - 1] != '/')
        tmp[n++] = '/';
    tmp[n] = 0;
    /* Hand it out as a Windows path, like the real system would.  (The
     * way back to "/" reads the name as code page 950, so a TMPDIR with
     * non-ASCII UTF-8 bytes is not supported here; tests and benchmarks
     * use ASCII folders.) */
    for (char *c = tmp; *c; c++)
        if (*c == '/')
            *c = '\\';
    return CopyOut(tmp, buf, cap);
}

uint32_t PlatModulePath(char *buf, uint32_t cap)
{
    char p[4096];
    ssize_t n = readlink("/proc/self/exe", p, sizeof p - 1);
    if (n <= 0)
        return 0;
    p[n] = 0;
    return CopyOut(p, buf, cap);
}

int PlatRegRead(int root, const char *key, const char *value, int allAccess,
                void *buf, uint32_t cap, uint32_t *size)
{
    (void)root, (void)key, (void)value, (void)allAccess, (void)buf, (void)cap, (void)size;
    return 0; /* no registry here */
}
