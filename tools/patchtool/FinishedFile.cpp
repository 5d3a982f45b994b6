/*
 * FinishedFile.cpp -- a finished output renamed into place
 * (FinishedFile.h).
 */
#include "FinishedFile.h"

#include "platform.h"

bool PutInPlace(const char *temporary, const char *out, const char **why)
{
    const char *failure = NULL;
    /* Replace an older file only now that the new one is complete. */
    if (PlatPathKind(out) == PlatIsFile && !PlatDeleteFile(out))
        failure = "cannot replace";
    else if (!PlatRename(temporary, out))
        failure = "cannot rename the finished file into place";
    if (!failure)
        return true;
    PlatDeleteFile(temporary);
    if (why)
        *why = failure;
    return false;
}
