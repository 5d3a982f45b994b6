/*
 * TempFiles.cpp -- naming and creating the engine's temporary files.
 *
 * Every work file of the engine (the buffered copy, the decoder's stream
 * files and outputs) is TempFolder + "TRQ<n>.tmp", created new.  The
 * one exception is the apply pass's final product, which is written as
 * "TRQ<n>.tmp" in its target's own folder where it can (see
 * CreateWorkFileIn): from there it is renamed into place.
 */
#include <stdio.h>

#include "Checksum.h"
#include "PatchError.h"
#include "PatchState.h"
#include "TempFiles.h"

/* A temporary folder that refuses every file must not be retried
 * forever; neither may a folder crowded with TRQ names be scanned
 * without end. */
#define TEMP_CREATE_TRIES 8
#define TEMP_NAME_LIMIT 100000u

/* The first free name folder + "TRQ<n>.tmp" numbered 'from' or above;
 * the number after it goes back to 'from', so that a retry does not
 * pick the same name again.  False when there is none. */
static bool NextFreeName(const char *folder, char out[TEXT_CAP], uint32_t *from)
{
    for (uint32_t i = *from; i < TEMP_NAME_LIMIT; i++) {
        int n = snprintf(out, TEXT_CAP, "%sTRQ%u.tmp", folder, (unsigned)i);
        if (n < 0 || n >= TEXT_CAP)
            break;
        /* A folder of that name is as much in the way as a file: taking
         * it would make every creation fail with the same name. */
        if (PlatPathKind(out) == PlatMissing) {
            *from = i + 1;
            return true;
        }
    }
    out[0] = 0;
    return false;
}

static void NextTempName(char out[TEXT_CAP], uint32_t *from)
{
    if (!NextFreeName(TempFolder, out, from))
        RaiseMessage(MsgBufferingFailed);
}

void MakeTempName(char out[TEXT_CAP])
{
    uint32_t from = 0;
    NextTempName(out, &from);
}

PlatFile *CreateTempFile(char out[TEXT_CAP], int failMessage)
{
    ForgetChecksums();
    /* A name that looks free may still refuse creation (a file being
     * deleted while another program holds it, a dangling link): each
     * retry moves on to the next free number. */
    uint32_t from = 0;
    PlatFailure why = PlatLastFailure();
    for (int attempt = 0; attempt < TEMP_CREATE_TRIES; attempt++) {
        NextTempName(out, &from);
        PlatFile *f = PlatCreateNew(out);
        if (f)
            return f;
        why = PlatLastFailure();
    }
    out[0] = 0;
    /* A read-only or full temporary folder says so. */
    RaiseForFailure(failMessage, why);
}

PlatFile *CreateWorkFileIn(const char *folder, char out[TEXT_CAP])
{
    ForgetChecksums();
    uint32_t from = 0;
    for (int attempt = 0; attempt < TEMP_CREATE_TRIES; attempt++) {
        if (!NextFreeName(folder, out, &from))
            break;
        PlatFile *f = PlatCreateNew(out);
        if (f)
            return f;
    }
    out[0] = 0;
    return NULL;
}
