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
 * own size).  A signed program is refused too: its signature would not
 * cover the payload, and the payload would not end the file's data, so
 * the vendor attaches first and signs the result.  OUT is written under
 * a temporary name beside it and renamed into place only when complete, so a failed attach never leaves a
 * half-written patcher.  AttachPayload does the same checks and the same
 * joining in memory.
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

/* What the checks look at: a file's size, its first 4 bytes and the
 * last 8 of its data (zeros when shorter), and whether a signature
 * follows the data. */
struct FileEnds {
    uint64_t Size;
    unsigned char Head[4];
    unsigned char Tail[8];
    bool Signed;
};

static bool ReadEnds(const char *path, FileEnds *ends)
{
    PlatFile *f = PlatOpenRead(path, PlatShareRead);
    if (!f)
        return false;
    memset(ends, 0, sizeof *ends);
    uint64_t end = 0;
    bool ok = PlatSize(f, &ends->Size) && PayloadEnd(f, &end);
    ends->Signed = ok && end != ends->Size;
    if (ok && end >= 4)
        ok = PlatReadExact(f, ends->Head, 4);
    if (ok && end >= 8)
        ok = PlatSeek(f, (int64_t)end - 8, PlatFromStart, NULL) && PlatReadExact(f, ends->Tail, 8);
    PlatClose(f);
    return ok;
}

/* The same in memory.  The signature is not looked for: the tools that
 * attach in memory take the lodram.exe this repository builds, which is
 * signed only after the payload is on it. */
static FileEnds EndsOf(const std::vector<uint8_t> &data)
{
    FileEnds ends;
    memset(&ends, 0, sizeof ends);
    ends.Size = data.size();
    if (data.size() >= 4)
        memcpy(ends.Head, data.data(), 4);
    if (data.size() >= 8)
        memcpy(ends.Tail, data.data() + data.size() - 8, 8);
    return ends;
}

/* Why the program cannot take a payload, or NULL. */
static const char *ProgramRefusal(const FileEnds &exe)
{
    if (exe.Head[0] != 'M' || exe.Head[1] != 'Z')
        return "not a Windows program";
    if (GetLE32(exe.Tail + 4) == PAYLOAD_MAGIC)
        return "already carries a payload";
    if (exe.Signed)
        return "is signed; attach the payload to the unsigned program and sign the result";
    return NULL;
}

/* Why the payload is no whole bare payload, or NULL. */
static const char *PayloadRefusal(const FileEnds &payload)
{
    if (payload.Size < HEADER_SIZE + 8 || GetLE32(payload.Head) != PAYLOAD_MAGIC ||
        GetLE32(payload.Tail + 4) != PAYLOAD_MAGIC)
        return "not a patch payload";
    if (GetLE32(payload.Tail) != payload.Size)
        return "not a bare payload (its length does not match its size)";
    return NULL;
}

static const char TooLarge[] = "the result would exceed 4 GiB";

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
    FileEnds exeEnds, payloadEnds;
    const char *why;
    if (!ReadEnds(exe, &exeEnds))
        return Refuse("cannot read", exe);
    if ((why = ProgramRefusal(exeEnds)) != NULL)
        return Refuse(why, exe);
    if (!ReadEnds(payload, &payloadEnds))
        return Refuse("cannot read", payload);
    if ((why = PayloadRefusal(payloadEnds)) != NULL)
        return Refuse(why, payload);
    uint64_t exeSize = exeEnds.Size, payloadSize = payloadEnds.Size;
    if (exeSize + payloadSize > 0xFFFFFFFFu)
        return Refuse(TooLarge, out);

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
    why = NULL;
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

bool AttachPayload(const std::vector<uint8_t> &exe, const std::vector<uint8_t> &payload,
                   std::vector<uint8_t> *out, std::string *error)
{
    const char *why;
    if ((why = ProgramRefusal(EndsOf(exe))) != NULL) {
        *error = std::string("the program: ") + why;
        return false;
    }
    if ((why = PayloadRefusal(EndsOf(payload))) != NULL) {
        *error = std::string("the payload: ") + why;
        return false;
    }
    if ((uint64_t)exe.size() + payload.size() > 0xFFFFFFFFu) {
        *error = TooLarge;
        return false;
    }
    out->assign(exe.begin(), exe.end());
    out->insert(out->end(), payload.begin(), payload.end());
    return true;
}
