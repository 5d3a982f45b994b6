/*
 * PatchError.h -- how a failure leaves the engine.
 *
 * Every engine failure is raised as a PatchError carrying the final text
 * the user sees.  Before it leaves, the engine's work files are released:
 * each unit that holds work files (the buffered copy of the patch
 * stream, the decoder's stream files and output) hands its release
 * procedure to KeepWorkFiles, and ReleaseEngineFiles calls them all.  So
 * the units that raise errors never need to call each other.
 */
#ifndef PATCH_ERROR_H
#define PATCH_ERROR_H

#include "MessageTable.h"
#include "platform.h"

struct PatchError {
    char Text[MESSAGE_CAP];
};

/* Message of the last RaiseMessage, MsgNone after a RaiseText of a
 * literal text.  Lets a caller tell "does not fit" from a hard error. */
extern int LastRaisedMessage;

/* Release the work files, then throw PatchError with the message's
 * text (formatted before the release). */
[[noreturn]] void RaiseMessage(int message);
/* RaiseMessage with a detail after the message's text (a path, the
 * system's own words). */
[[noreturn]] void RaiseMessageWithDetail(int message, const char *detail);
/* Raise 'message' for a file step that failed with 'why' (read with
 * PlatLastFailure right after the failing call): the step's message,
 * unless it claims a cause the system contradicts, and the system's
 * own words on a line of their own where the message does not name the
 * cause already.  detail (may be NULL) follows them. */
[[noreturn]] void RaiseForFailure(int message, PlatFailure why, const char *detail = NULL);
/* Release the work files, then throw PatchError(text). */
[[noreturn]] void RaiseText(const char *text);

/* A unit's procedure that closes and deletes its work files; it must be
 * safe to call at any time, with nothing open.  Kept once however often
 * it is handed over. */
typedef void (*WorkFileRelease)(void);
void KeepWorkFiles(WorkFileRelease release);
/* Release every work file of the engine.  Safe to call at any time. */
void ReleaseEngineFiles(void);

#endif
