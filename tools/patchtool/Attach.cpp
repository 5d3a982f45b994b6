/*
 * Attach.cpp -- "patchtool attach --exe lodram.exe --payload PAYLOAD -o OUT":
 * writes OUT = the program's image followed by the bare payload.
 *
 * lodram finds its payload from the end of its own file (trailer:
 * payload length, magic), so appending is all it takes.  The checks keep
 * a vendor from shipping something that cannot work: the program must be
 * a Windows program without a payload of its own (a second payload would
 * hide the first, or the program would patch with the wrong one), and
 * the payload must be a whole bare payload (its trailer's length is its
 * own size).  OUT is written under a temporary name beside it and renamed
 * into place only when complete, so a failed attach never leaves a
 * half-written patcher.
 */
#include <stdio.h>
#include <string.h>
#include <string>

#include "Attach.h"
#include "FinishedFile.h"
#include "PatchEngine.h"

enum { AttachOk = 0, AttachError = 2, AttachUsage = 64 };

#define COPY_BLOCK 65536

static const char AttachUsageText[] =
    "usage: patchtool attach --exe LODRAM.EXE --payload PAYLOAD -o OUT.EXE\n";

static int Refuse(const char *what, const char *path)
{
    fprintf(stderr, "patchtool attach: %s: %s\n", path, what);
    return AttachError;
}

/* Size of a file, its first 4 and its last 8 bytes (zeros when shorter). */
static bool ReadEnds(const char *path, uint64_t *size, unsigned char head[4], unsigned char tail[8])
{
    PlatFile *f = PlatOpenRead(path, PlatShareRead);
    if (!f)
        return false;
    memset(tail, 0, 8);
    memset(head, 0, 4);
    bool ok = PlatSize(f, size);
    if (ok && *size >= 4)
        ok = PlatReadExact(f, head, 4);
    if (ok && *size >= 8)
        ok = PlatSeek(f, -8, PlatFromEnd, NULL) && PlatReadExact(f, tail, 8);
    PlatClose(f);
    return ok;
}

/* Appends all of 'from' to the open 'to'. */
static bool CopyAll(const char *from, PlatFile *to)
{
    PlatFile *f = PlatOpenRead(from, PlatShareRead);
    if (!f)
        return false;
    static unsigned char block[COPY_BLOCK];
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        if (!PlatRead(f, block, sizeof block, &got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!PlatWrite(to, block, got)) {
            ok = false;
            break;
        }
    }
    PlatClose(f);
    return ok;
}

static int Attach(const char *exe, const char *payload, const char *out)
{
    uint64_t exeSize = 0, payloadSize = 0;
    unsigned char exeHead[4], exeTail[8], payloadHead[4], payloadTail[8];
    if (!ReadEnds(exe, &exeSize, exeHead, exeTail))
        return Refuse("cannot read", exe);
    if (exeHead[0] != 'M' || exeHead[1] != 'Z')
        return Refuse("not a Windows program", exe);
    if (GetLE32(exeTail + 4) == PAYLOAD_MAGIC)
        return Refuse("already carries a payload", exe);
    if (!ReadEnds(payload, &payloadSize, payloadHead, payloadTail))
        return Refuse("cannot read", payload);
    if (payloadSize < HEADER_SIZE + 8 || GetLE32(payloadHead) != PAYLOAD_MAGIC ||
        GetLE32(payloadTail + 4) != PAYLOAD_MAGIC)
        return Refuse("not a patch payload", payload);
    if (GetLE32(payloadTail) != payloadSize)
        return Refuse("not a bare payload (its length does not match its size)", payload);
    if (exeSize + payloadSize > 0xFFFFFFFFu)
        return Refuse("the result would exceed 4 GiB", out);

    std::string temporary = std::string(out) + ".attach-tmp";
    PlatFile *f = PlatCreateNew(temporary.c_str());
    if (!f)
        return Refuse("cannot create a temporary file beside it", out);
    bool ok = CopyAll(exe, f) && CopyAll(payload, f);
    uint64_t written = 0;
    ok = ok && PlatSize(f, &written) && written == exeSize + payloadSize;
    ok = PlatClose(f) && ok;
    if (!ok) {
        PlatDeleteFile(temporary.c_str());
        return Refuse("cannot write", out);
    }
    const char *why = NULL;
    if (!PutInPlace(temporary.c_str(), out, &why))
        return Refuse(why, out);
    return AttachOk;
}

int AttachCommand(int argc, char **argv)
{
    const char *exe = NULL, *payload = NULL, *out = NULL;
    for (int i = 0; i < argc; i++) {
        const char **slot = strcmp(argv[i], "--exe") == 0       ? &exe
                          : strcmp(argv[i], "--payload") == 0   ? &payload
                          : strcmp(argv[i], "-o") == 0          ? &out
                                                                : NULL;
        if (!slot || *slot || i + 1 >= argc || !argv[i + 1][0]) {
            fputs(AttachUsageText, stderr);
            return AttachUsage;
        }
        *slot = argv[++i];
    }
    if (!exe || !payload || !out) {
        fputs(AttachUsageText, stderr);
        return AttachUsage;
    }
    return Attach(exe, payload, out);
}
