/*
 * MessageTable.h -- lodram's numbered messages by name.
 *
 * Every text lodram shows or logs comes from one table; the engine, the
 * front end, the tools and the tests name a message by its entry here.
 * The numbers are the table's positions and appear nowhere else.  A
 * template may hold %n (line break), %p (the patch file), %m (the file
 * being processed) and %s (the place the patch is applied to).
 */
#ifndef MESSAGE_TABLE_H
#define MESSAGE_TABLE_H

#include <stddef.h>

/* A formatted message: longest template plus several long values. */
#define MESSAGE_CAP 4096

enum PatchMessage {
    MsgNone = -1,               /* a text of its own, not from the table */
    MsgDamagedPatch = 0,        /* the payload is damaged */
    MsgWritePatchedFailed = 1,  /* a decoded output cannot be written */
    MsgReadSourceFailed = 2,    /* old-file bytes the decoder needs */
    MsgReadPatchFailed = 3,     /* patch data cut short */
    MsgCannotOpenSource = 5,    /* "%s" cannot be opened for patching */
    MsgBufferingFailed = 7,     /* a work file of the patch stream */
    MsgWriteFileFailed = 8,     /* an embedded file "%m" */
    MsgOpenTempFailed = 9,      /* a produced file cannot be reopened */
    MsgCannotReplace = 10,      /* a target cannot be replaced */
    MsgChecksumMismatch = 11,   /* a product is not the new version */
    MsgPatchUnreadable = 12,    /* "%p" unreadable or not a patch file */
    MsgCannotOpenPatch = 13,    /* "%p" cannot be opened */
    MsgNotAPatch = 14,          /* "%p" holds no payload */
    MsgWrongVersion = 15,       /* payload of another format version */
    MsgNoTargetFound = 16,      /* search found nothing or was declined */
    MsgDoesNotFit = 17,         /* the patch cannot be applied to "%s" */
    MsgCheckingFile = 18,       /* log: check pass, one file */
    MsgSkippingEmbedded = 19,   /* log: check pass, embedded file */
    MsgWritingEmbedded = 20,    /* log: apply pass, embedded file */
    MsgPatchingFile = 21,       /* log: apply pass, one file */
    MsgTestsOk = 24,            /* log: check passed, applying */
    MsgApplied = 26,            /* log: the run succeeded */
    MsgAskApplyHere = 28,       /* question: apply to "%s"? */
    MsgUsage = 29,
    MsgCannotMoveToBackup = 31, /* a target cannot go to the backup folder */
    MsgCheckingTarget = 33,     /* log: start of a run */
    MsgOptionalNoSource = 34,   /* log: an optional file has no source */
    MsgRequiredNoSource = 35,   /* log: a required file has no source */
    MsgAlreadyUpdated = 36,     /* log: outcome, already the new version */
    MsgOk = 37,                 /* log: outcome, patched */
    MsgOldVersionLeftAt = 38,   /* a detail line: where an old version stays */
    MsgBackupKeptAs = 39,       /* log: the backup's name was taken, kept as */
    MESSAGE_COUNT = 40
};

/* A template of the table, NULL for numbers that are not used. */
extern const char *const MessageTable[MESSAGE_COUNT];

/* Bounded append to a text of MESSAGE_CAP bytes holding len bytes; a
 * text that does not fit is cut, never overrun. */
void AppendToMessage(char *out, size_t *len, const char *text, size_t n);
/* Expand %n %p %m %s of a template; the result is cut at MESSAGE_CAP. */
void FormatTemplate(const char *templ, char out[MESSAGE_CAP]);
/* The text of a message, formatted with the current values. */
void MessageText(int message, char out[MESSAGE_CAP]);

#endif
