/*
 * platform_file.cpp -- buffered files over the native backend.
 *
 * The payload and archive formats are read and written in small pieces
 * (a few hundred bytes, single numbers, 1000-byte copies).  Each open
 * file therefore keeps one buffer that caches a window of the file:
 *
 *     file:   ......[base ............. base+len)......
 *     buffer:       [0 ................. len)  cap bytes allocated
 *                        [dirtyLo, dirtyHi)   bytes written, not yet on disk
 *
 * Reads and writes inside the window, and appends right after it, touch
 * only memory; seeking is free.  Anything else flushes the dirty range and
 * moves the window: a whole window when reading on sequentially, a few
 * KiB after a jump for a small piece.  Requests of half a buffer or more
 * that miss the window, and pieces of a few KiB after a jump (a copy
 * from some random place of a file), go straight to the OS into the
 * caller's buffer: callers that already work in such pieces pay no
 * extra copy, and no bytes are read that nobody asked for.  Every call
 * to the OS names its position, so the window costs no seeks.
 *
 * A write error may only show up when buffered data is flushed; it is
 * remembered (writeError, with the system's cause) and reported by every
 * later PlatWrite, PlatFlush and PlatClose, so a caller that checks its
 * final close never mistakes a truncated file for a complete one, and
 * learns why (a full disk shows up here, long after the write call).
 *
 * The latest failure's cause lives here too, in one place for both
 * backends: they translate the system's number, this file keeps it.
 */
#include <stdlib.h>
#include <string.h>

#include "platform.h"
#include "platform_native.h"

#define BUFFER_CAP 65536u
#define DIRECT_MIN (BUFFER_CAP / 2)
#define JUMP_ROUND 4096u             /* fetch after a jump: n rounded up, */
#define JUMP_MIN   8192u             /* and at least this much; */
#define JUMP_DIRECT 2048u            /* but from this size, exactly n */

struct PlatFile {
    NativeHandle h;
    uint64_t pos;            /* logical position */
    uint64_t base;           /* file offset of buf[0] */
    uint32_t len;            /* valid bytes in buf */
    uint32_t dirtyLo, dirtyHi;
    int writeError;
    PlatFailure writeFailure;   /* why the remembered write failed */
    uint8_t buf[BUFFER_CAP];
};

/* ---- the latest failure ---------------------------------------------- */

static PlatFailure LastFailure;

void NoteNativeFailure(void)
{
    LastFailure.Code = NativeErrorCode();
    LastFailure.Kind = NativeErrorKind(LastFailure.Code);
}

void PlatClearFailure(void)
{
    LastFailure.Kind = PlatErrNone;
    LastFailure.Code = 0;
}

PlatFailure PlatLastFailure(void) { return LastFailure; }

uint32_t PlatFailureText(PlatFailure failure, char *buf, uint32_t cap)
{
    if (cap == 0)
        return 0;
    buf[0] = 0;
    if (failure.Kind == PlatErrNone)
        return 0;
    return NativeErrorText(failure.Code, buf, cap);
}

/* A file's remembered write failure, reported again. */
static int WriteFailed(PlatFile *f)
{
    LastFailure = f->writeFailure;
    return 0;
}

static PlatFile *OpenWith(const char *path, int mode, int share)
{
    NativeHandle h;
    if (!NativeOpen(path, mode, share, &h))
        return NULL;
    PlatFile *f = (PlatFile *)malloc(sizeof(PlatFile));
    if (!f) {
        NativeClose(h);
        return NULL;
    }
    f->h = h;
    f->pos = f->base = 0;
    f->len = f->dirtyLo = f->dirtyHi = 0;
    f->writeError = 0;
    f->writeFailure.Kind = PlatErrNone;
    f->writeFailure.Code = 0;
    return f;
}

PlatFile *PlatOpenRead(const char *path, int share) { return OpenWith(path, NativeOpenExisting, share); }
PlatFile *PlatCreate(const char *path) { return OpenWith(path, NativeCreateAlways, 0); }
PlatFile *PlatCreateNew(const char *path) { return OpenWith(path, NativeCreateNew, 0); }
PlatFile *PlatOpenUpdate(const char *path) { return OpenWith(path, NativeOpenUpdate, 0); }

/* Write the dirty range to the OS.  On failure the bytes are dropped and
 * the error is remembered for good. */
static int FlushDirty(PlatFile *f)
{
    if (f->dirtyLo < f->dirtyHi) {
        int ok = NativeWriteAt(f->h, f->base + f->dirtyLo, f->buf + f->dirtyLo,
                               f->dirtyHi - f->dirtyLo);
        f->dirtyLo = f->dirtyHi = 0;
        if (!ok) {
            f->writeError = 1;
            f->writeFailure = LastFailure;
        }
    }
    return f->writeError ? WriteFailed(f) : 1;
}

/* Forget the window (after flushing it). */
static int DropWindow(PlatFile *f)
{
    int ok = FlushDirty(f);
    f->len = 0;
    f->base = f->pos;
    return ok;
}

static int InWindow(const PlatFile *f, uint64_t p)
{
    return p >= f->base && p < f->base + f->len;
}

int PlatRead(PlatFile *f, void *out, uint32_t n, uint32_t *got)
{
    uint8_t *dst = (uint8_t *)out;
    uint32_t total = 0;
    int ok = 1;

    while (n > 0) {
        if (InWindow(f, f->pos)) {
            uint32_t at = (uint32_t)(f->pos - f->base);
            uint32_t k = f->len - at;
            if (k > n)
                k = n;
            memcpy(dst, f->buf + at, k);
            dst += k, total += k, n -= k, f->pos += k;
            continue;
        }
        if (!FlushDirty(f)) {
            ok = 0;
            break;
        }
        /* Reading on from the end of the window fills a whole window;
         * a jump elsewhere (a copy from some random place of an old
         * file) fetches little more than was asked, since what lies
         * beyond it is seldom wanted. */
        int readingOn = f->pos == f->base + f->len;
        if (n >= DIRECT_MIN || (!readingOn && n >= JUMP_DIRECT)) {
            /* Large read, or a jump for a piece the caller takes whole:
             * straight into the caller's buffer, exactly what was asked.
             * The window stays valid: reading changes nothing on disk. */
            uint32_t r = 0;
            if (!NativeReadAt(f->h, f->pos, dst, n, &r)) {
                ok = 0;
                break;
            }
            dst += r, total += r, n -= r, f->pos += r;
            if (r == 0)
                break;
            continue;
        }
        uint32_t fetch = BUFFER_CAP;
        if (!readingOn) {
            fetch = (n + JUMP_ROUND - 1) / JUMP_ROUND * JUMP_ROUND;
            if (fetch < JUMP_MIN)
                fetch = JUMP_MIN;
        }
        uint32_t r = 0;
        f->base = f->pos;
        f->len = 0;
        if (!NativeReadAt(f->h, f->pos, f->buf, fetch, &r)) {
            ok = 0;
            break;
        }
        f->len = r;
        if (r == 0)
            break; /* end of file */
    }
    if (got)
        *got = total;
    return ok;
}

int PlatReadExact(PlatFile *f, void *buf, uint32_t n)
{
    uint32_t got = 0;
    if (!PlatRead(f, buf, n, &got))
        return 0;
    if (got != n) {
        PlatClearFailure();      /* the file is shorter, no error */
        return 0;
    }
    return 1;
}

int PlatWrite(PlatFile *f, const void *data, uint32_t n)
{
    const uint8_t *src = (const uint8_t *)data;

    if (f->writeError)
        return WriteFailed(f);
    while (n > 0) {
        /* Inside the window, or appending right after it, with room left;
         * but a large piece meets an empty window on its way to the OS
         * (an extractor writing its output in large pieces would copy
         * every other one). */
        if (f->pos >= f->base && f->pos <= f->base + f->len &&
            f->pos - f->base < BUFFER_CAP && (f->len > 0 || n < DIRECT_MIN)) {
            uint32_t at = (uint32_t)(f->pos - f->base);
            uint32_t k = BUFFER_CAP - at;
            if (k > n)
                k = n;
            memcpy(f->buf + at, src, k);
            if (f->dirtyLo == f->dirtyHi) {
                f->dirtyLo = at;
                f->dirtyHi = at + k;
            } else {
                if (at < f->dirtyLo)
                    f->dirtyLo = at;
                if (at + k > f->dirtyHi)
                    f->dirtyHi = at + k;
            }
            if (at + k > f->len)
                f->len = at + k;
            src += k, n -= k, f->pos += k;
            continue;
        }
        if (!DropWindow(f))
            return 0;
        if (n >= DIRECT_MIN) {
            if (!NativeWriteAt(f->h, f->pos, src, n)) {
                f->writeError = 1;
                f->writeFailure = LastFailure;
                return 0;
            }
            f->pos += n;
            f->base = f->pos;
            return 1;
        }
        /* The empty window now starts at pos; the loop fills it. */
    }
    return 1;
}

int PlatFlush(PlatFile *f) { return FlushDirty(f); }

int PlatSeek(PlatFile *f, int64_t distance, int from, uint64_t *pos)
{
    int64_t origin = 0;
    if (from == PlatFromCurrent)
        origin = (int64_t)f->pos;
    else if (from == PlatFromEnd) {
        uint64_t size;
        if (!PlatSize(f, &size))
            return 0;
        origin = (int64_t)size;
    } else if (from != PlatFromStart)
        return 0;
    if (origin + distance < 0) {
        PlatClearFailure();
        return 0;
    }
    f->pos = (uint64_t)(origin + distance);
    if (pos)
        *pos = f->pos;
    return 1;
}

uint64_t PlatTell(PlatFile *f) { return f->pos; }

int PlatSize(PlatFile *f, uint64_t *size)
{
    uint64_t s;
    if (!NativeSize(f->h, &s))
        return 0;
    /* Buffered writes may reach past what the OS knows of. */
    if (f->dirtyLo < f->dirtyHi && f->base + f->dirtyHi > s)
        s = f->base + f->dirtyHi;
    *size = s;
    return 1;
}

int PlatSetDosTime(PlatFile *f, uint32_t dosDateTime)
{
    /* Flush first: a later flush would move the time again. */
    if (!FlushDirty(f))
        return 0;
    return NativeSetDosTime(f->h, dosDateTime);
}

int PlatClose(PlatFile *f)
{
    if (!f)
        return 1;
    int ok = FlushDirty(f);
    if (!NativeClose(f->h))
        ok = 0;
    free(f);
    return ok;
}
