/*
 * PlatFaults.cpp -- the failing platform calls of PlatFaults.h.
 *
 * Each wrapped call asks Fails() first: an armed entry that matches the
 * call counts it, and the call fails, noted as refused, when the count
 * falls in the entry's range.  Otherwise the real call (__real_...) runs.  The
 * symbol names are the C++ names of the platform procedures, as the
 * link's --wrap options name them.
 */
#include "PlatFaults.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform.h"
#include "platform_native.h"

enum { ARMED_CAP = 8 };

struct Armed {
    bool InUse;
    PlatFaultCall Call;
    char Tail[64];
    int First, Last;        /* the range of matching calls that fail */
    int Seen;               /* matching calls so far */
};

static Armed Entries[ARMED_CAP];
static int Made;

void FailPlatCalls(PlatFaultCall call, const char *tail, int first, int count)
{
    for (Armed &a : Entries) {
        if (a.InUse)
            continue;
        a.InUse = true;
        a.Call = call;
        strncpy(a.Tail, tail, sizeof a.Tail - 1);
        a.Tail[sizeof a.Tail - 1] = 0;
        a.First = first;
        a.Last = first + count - 1;
        a.Seen = 0;
        return;
    }
}

void ClearPlatFaults(void)
{
    memset(Entries, 0, sizeof Entries);
    Made = 0;
}

int PlatFaultsMade(void) { return Made; }

static bool EndsWith(const char *path, const char *tail)
{
    size_t n = strlen(path), t = strlen(tail);
    return t <= n && memcmp(path + n - t, tail, t) == 0;
}

/* A refused call is noted as the system reports one (access denied),
 * so that the engines word the failure as for a real refusal rather
 * than blame an older cause. */
static void NoteRefusal(void)
{
#ifdef _WIN32
    SetLastError(ERROR_ACCESS_DENIED);
#else
    errno = EACCES;
#endif
    NoteNativeFailure();
}

static bool Fails(PlatFaultCall call, const char *path)
{
    bool fail = false;
    for (Armed &a : Entries) {
        if (!a.InUse || a.Call != call || !EndsWith(path, a.Tail))
            continue;
        a.Seen++;
        if (a.Seen >= a.First && a.Seen <= a.Last)
            fail = true;
    }
    if (fail) {
        Made++;
        NoteRefusal();
    }
    return fail;
}

extern "C" {

PlatFile *__real__Z10PlatCreatePKc(const char *path);
PlatFile *__wrap__Z10PlatCreatePKc(const char *path)
{
    return Fails(FaultCreate, path) ? NULL : __real__Z10PlatCreatePKc(path);
}

int __real__Z10PlatRenamePKcS0_(const char *from, const char *to);
int __wrap__Z10PlatRenamePKcS0_(const char *from, const char *to)
{
    return Fails(FaultRename, from) ? 0 : __real__Z10PlatRenamePKcS0_(from, to);
}

int __real__Z14PlatDeleteFilePKc(const char *path);
int __wrap__Z14PlatDeleteFilePKc(const char *path)
{
    return Fails(FaultDelete, path) ? 0 : __real__Z14PlatDeleteFilePKc(path);
}

}
