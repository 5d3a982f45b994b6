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
