/*
 * PatchError.cpp -- raising errors and releasing the engine's work files
 * (see PatchError.h).
 */
#include <stdio.h>
#include <string.h>

#include "PatchError.h"

int LastRaisedMessage = MsgNone;

/* The units with work files: the patch stream and the decoder. */
#define RELEASE_SLOTS 4
static WorkFileRelease Releases[RELEASE_SLOTS];
static int ReleaseCount;

void KeepWorkFiles(WorkFileRelease release)
{
    for (int i = 0; i < ReleaseCount; i++)
        if (Releases[i] == release)
            return;
    /* The slots are sized for the engine's own units; one more would be
     * a programming error, not something a payload can cause. */
    if (ReleaseCount < RELEASE_SLOTS)
        Releases[ReleaseCount++] = release;
}

void ReleaseEngineFiles(void)
{
    for (int i = 0; i < ReleaseCount; i++)
        Releases[i]();
}

[[noreturn]] static void Raise(int message, const char *text)
{
    PatchError error;
    /* Copied first: the text may be built from values that the release
     * changes (a work file's name). */
    snprintf(error.Text, sizeof error.Text, "%s", text ? text : "");
    ReleaseEngineFiles();
    LastRaisedMessage = message;
    throw error;
}

void RaiseText(const char *text)
{
    Raise(MsgNone, text);
}

void RaiseMessage(int message)
{
    char text[MESSAGE_CAP];
    MessageText(message, text);
    Raise(message, text);
}

void RaiseMessageWithDetail(int message, const char *detail)
{
    char text[MESSAGE_CAP];
    MessageText(message, text);
    size_t len = strlen(text);
    AppendToMessage(text, &len, detail, strlen(detail));
    Raise(message, text);
}

/* ---- the system's cause --------------------------------------------

   The table words some failures with a cause of their own: messages 10
   and 31 say "access denied ... a file currently in use", message 5
   "probably does not exist".  Such a message stands as the table has
   it; where the system names a cause the message does not, the
   system's own words follow on the next line.  Only a full disk would
   be contradicted outright by 10 and 31 (the user would close programs
   and reboot in vain): that failure gets message 1, which claims no
   cause, and the system's words. */

static bool ClaimsRefusal(int message)
{
    return message == MsgCannotReplace || message == MsgCannotMoveToBackup;
}

/* The message for a failure of kind 'kind'; *named: it names the cause
 * itself, nothing to add. */
static int MessageForFailure(int message, int kind, bool *named)
{
    *named = kind == PlatErrNone;
    if (ClaimsRefusal(message)) {
        if (kind == PlatErrDiskFull)
            return MsgWritePatchedFailed;
        if (kind == PlatErrAccessDenied || kind == PlatErrInUse)
            *named = true;
    }
    if (message == MsgCannotOpenSource && kind == PlatErrNotFound)
        *named = true;
    return message;
}

void RaiseForFailure(int message, PlatFailure why, const char *detail)
{
    bool named;
    int chosen = MessageForFailure(message, why.Kind, &named);
    char text[MESSAGE_CAP];
    MessageText(chosen, text);
    size_t len = strlen(text);
    char cause[256];
    if (!named && PlatFailureText(why, cause, sizeof cause)) {
        AppendToMessage(text, &len, "\r\n", 2);
        AppendToMessage(text, &len, cause, strlen(cause));
    }
    if (detail)
        AppendToMessage(text, &len, detail, strlen(detail));
    Raise(chosen, text);
}
