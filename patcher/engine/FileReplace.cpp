/*
 * FileReplace.cpp -- the file-system side of applying a patch.
 *
 * Moving a file about to be replaced into the backup folder, copying a
 * produced file onto its target, writing embedded files, creating
 * missing folders and stamping written files with the stored time.
 * Nothing here decides whether a file should be replaced.
 *
 * A target is never left half written: when a copy fails part way the
 * partial file is deleted and the old version, if it was set aside,
 * is put back under its name before the error is raised.
 */
#include <stdio.h>
#include <string.h>

#include "Checksum.h"
#include "EngineReport.h"
#include "FileReplace.h"
#include "PatchError.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "PathText.h"

void DeleteQuietly(const char *path)
{
    if (path && path[0]) {
        ForgetChecksumOf(path);
        /* A read-only copy (files installed from a CD often are) is as
         * much ours to delete: a backup of it, or the old version set
         * aside, must not stay behind or block the next backup. */
        if (!PlatDeleteFile(path) && PlatMakeWritable(path))
            PlatDeleteFile(path);
    }
}

void ForceFolders(const char *path)
{
    char prefix[TEXT_CAP];
    size_t len = 0;
    for (const char *p = path; *p && len + 2 < sizeof prefix;) {
        size_t size = CharSize(p);
        if (size == 1 && IsSeparator(*p)) {
            prefix[len] = 0;
            if (len > 0)
                PlatMakeFolder(prefix);   /* exists, drive root: ignored */
            prefix[len++] = '\\';
            p++;
        } else {
            memcpy(prefix + len, p, size);
            len += size;
            p += size;
        }
    }
}

/* Moves 'from' to a free name "TRQ<n>.old" in the folder of 'beside'.
 * The name is short on purpose: a name made longer than the one beside
 * it could pass the system's path limit. */
static bool MoveToFreeName(const char *from, const char *beside, char out[TEXT_CAP])
{
    out[0] = 0;
    /* Length of the folder part, separator (or drive colon) included. */
    size_t folder = AfterLastSeparator(beside, true);
    for (unsigned i = 0; i < 1000; i++) {
        char name[TEXT_CAP];
        int n = snprintf(name, sizeof name, "%.*sTRQ%u.old", (int)folder, beside, i);
        if (n < 0 || n >= (int)sizeof name)
            return false;
        if (PlatPathKind(name) != PlatMissing)
            continue;
        ForgetChecksums();
        if (!PlatRename(from, name))
            return false;
        memcpy(out, name, (size_t)n + 1);
        return true;
    }
    return false;
}

/* Sets a path aside in its own folder, so that it can be put back if
 * writing its replacement fails. */
bool SetAside(const char *path, char aside[TEXT_CAP])
{
    aside[0] = 0;
    if (PlatPathKind(path) != PlatIsFile)
        return true;
    return MoveToFreeName(path, path, aside);
}

/* ---- backups taken in this run -------------------------------------

   A file may be replaced twice in one apply pass (v1 to v2, then an
   optional v2 to v3; an embedded copy followed by a patched record).
   Its backup must stay the user's original: a backup taken in this pass
   is never replaced by a later one.  The pass remembers its backups by
   a 64-bit hash of the path, letters folded as the file system folds
   them; once the table is three quarters full every existing backup
   counts as taken (an older backup may then stay, but none of this
   run's is lost). */
#define BACKUP_SLOTS 16384
static uint64_t BackupsTaken[BACKUP_SLOTS];    /* 0: a free slot */
static uint32_t BackupCount;

/* Where the last backup went when its own name was taken by a file
 * from before this run; logged once the record's outcome is. */
static char KeptElsewhere[TEXT_CAP];

void ForgetBackups(void)
{
    memset(BackupsTaken, 0, sizeof BackupsTaken);
    BackupCount = 0;
    KeptElsewhere[0] = 0;
}

void ReportBackupKeptElsewhere(void)
{
    if (!KeptElsewhere[0])
        return;
    char text[MESSAGE_CAP];
    MessageText(MsgBackupKeptAs, text);
    size_t len = strlen(text);
    AppendToMessage(text, &len, KeptElsewhere, strlen(KeptElsewhere));
    LogText(text);
    KeptElsewhere[0] = 0;
}

static uint64_t PathHash(const char *path)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char *p = path; *p;) {
        size_t size = CharSize(p);
        for (size_t i = 0; i < size; i++, p++) {
            unsigned char c = (unsigned char)*p;
            if (size == 1 && c >= 'A' && c <= 'Z')
                c = (unsigned char)(c - 'A' + 'a');
            if (size == 1 && c == '/')
                c = '\\';
            h = (h ^ c) * 0x100000001B3ull;
        }
    }
    return h ? h : 1;
}

/* The slot of path's hash: where it is, or the free slot it would take. */
static uint32_t BackupSlot(uint64_t h)
{
    uint32_t i = (uint32_t)h & (BACKUP_SLOTS - 1);
    while (BackupsTaken[i] && BackupsTaken[i] != h)
        i = (i + 1) & (BACKUP_SLOTS - 1);
    return i;
}

static bool BackupTakenThisRun(const char *backup)
{
    if (BackupCount >= BACKUP_SLOTS / 4 * 3)
        return true;
    return BackupsTaken[BackupSlot(PathHash(backup))] != 0;
}

static void NoteBackup(const char *backup)
{
    uint64_t h = PathHash(backup);
    uint32_t i = BackupSlot(h);
    if (!BackupsTaken[i] && BackupCount < BACKUP_SLOTS / 4 * 3) {
        BackupsTaken[i] = h;
        BackupCount++;
    }
}

static bool BackupLocation(char out[TEXT_CAP])
{
    char folder[TEXT_CAP];
    return JoinPath(folder, TargetRoot, BackupFolderName) &&
           JoinPath(out, folder, CurrentName);
}

/* A failure of one of our own checks, not of the system. */
static const PlatFailure NoCause = {PlatErrNone, 0};

bool MoveToBackup(const char *path, char *backupPath, bool *setAside)
{
    PlatClearFailure();
    if (backupPath)
        backupPath[0] = 0;
    if (setAside)
        *setAside = false;
    if (PlatPathKind(path) != PlatIsFile)
        return false;
    char backup[TEXT_CAP];
    if (!BackupLocation(backup))
        RaiseMessage(MsgCannotMoveToBackup);
    ForgetChecksums();
    if (BackupTakenThisRun(backup) && PlatPathKind(backup) == PlatIsFile) {
        /* The backup already holds what the user had before this run;
         * the version in place is one this run wrote.  It only steps
         * aside while its replacement is written. */
        char aside[TEXT_CAP];
        if (!SetAside(path, aside))
            RaiseForFailure(MsgCannotMoveToBackup, PlatLastFailure());
        if (backupPath)
            memcpy(backupPath, aside, strlen(aside) + 1);
        if (setAside)
            *setAside = true;
        return true;
    }
    if (PlatPathKind(backup) == PlatIsFile) {
        /* A file from before this run holds the backup's name: an older
         * backup, or a file of the software itself when the backup
         * folder is named like one of its folders ("bin" beside a
         * record "app.dat" makes bin\app.dat the backup path).  Nothing
         * tells the two apart, and the second must never be lost: the
         * file stays, and the version being replaced is kept under a
         * free name beside it, which the log names. */
        char kept[TEXT_CAP];
        if (!MoveToFreeName(path, backup, kept))
            RaiseForFailure(MsgCannotMoveToBackup, PlatLastFailure());
        NoteBackup(backup);
        memcpy(KeptElsewhere, kept, strlen(kept) + 1);
        if (backupPath)
            memcpy(backupPath, kept, strlen(kept) + 1);
        return true;
    }
    ForceFolders(backup);
    if (!PlatRename(path, backup))
        RaiseForFailure(MsgCannotMoveToBackup, PlatLastFailure());
    NoteBackup(backup);
    if (backupPath)
        memcpy(backupPath, backup, strlen(backup) + 1);
    return true;
}

bool SetFileDosTime(PlatFile *file, uint32_t dosDateTime)
{
    /* Data still buffered would be written after the stamp and move the
     * time again; push it out first. */
    if (!PlatFlush(file))
        return false;
    PlatSetDosTime(file, dosDateTime);   /* a refused stamp is not an error */
    return true;
}

/* Raise 'message' for the failure 'why' once the set-aside old version
 * (restoreFrom, if any) is back under its name 'to'.  When it cannot go
 * back (the name is taken, the rename refused) the user is told where
 * it stays: the only copy of the old version must never be lost from
 * sight. */
[[noreturn]] static void RaiseAfterPutBack(int message, PlatFailure why, const char *to,
                                           const char *restoreFrom)
{
    ForgetChecksums();
    if (!restoreFrom || !restoreFrom[0] ||
        (PlatPathKind(to) == PlatMissing && PlatRename(restoreFrom, to)))
        RaiseForFailure(message, why);
    char where[MESSAGE_CAP];
    MessageText(MsgOldVersionLeftAt, where);
    size_t len = strlen(where);
    AppendToMessage(where, &len, restoreFrom, strlen(restoreFrom));
    RaiseForFailure(message, why, where);
}

/* Undo a failed write of 'to': remove what was written, bring the
 * set-aside old version back under its name, raise 'message'. */
[[noreturn]] static void RestoreTarget(const char *to, const char *restoreFrom, int message,
                                       PlatFailure why)
{
    ForgetChecksums();
    DeleteQuietly(to);
    RaiseAfterPutBack(message, why, to, restoreFrom);
}

void CopyIntoPlace(const char *from, const char *to, const char *restoreFrom)
{
    ForgetChecksums();
    PlatFile *in = PlatOpenRead(from, PlatShareRead | PlatShareWrite);
    uint64_t size = 0;
    if (in && !PlatSize(in, &size)) {
        PlatClose(in);
        in = NULL;
    }
    if (!in) {
        /* Nothing was touched yet: only the set-aside version goes back. */
        RaiseAfterPutBack(MsgOpenTempFailed, PlatLastFailure(), to, restoreFrom);
    }
    ForceFolders(to);
    PlatFile *out = PlatCreate(to);
    if (!out) {
        PlatFailure why = PlatLastFailure();
        PlatClose(in);
        RaiseAfterPutBack(MsgCannotReplace, why, to, restoreFrom);
    }
    static unsigned char piece[32768];
    uint64_t copied = 0;
    bool ok = true;
    PlatFailure why = NoCause;
    while (ok) {
        uint32_t got = 0;
        if (!PlatRead(in, piece, sizeof piece, &got)) {
            ok = false;
            why = PlatLastFailure();
            break;
        }
        if (got == 0)
            break;
        if (!PlatWrite(out, piece, got)) {
            ok = false;
            why = PlatLastFailure();
        }
        copied += got;
    }
    /* A copy that ends short of the size noted at the start is as bad
     * as a failed read. */
    if (ok && copied != size)
        ok = false;
    if (ok && !SetFileDosTime(out, Record.NewTime)) {
        ok = false;
        why = PlatLastFailure();
    }
    if (!PlatClose(out) && ok) {
        /* A full disk often shows only here, with the buffer's last
         * bytes. */
        ok = false;
        why = PlatLastFailure();
    }
    PlatClose(in);
    if (!ok)
        RestoreTarget(to, restoreFrom, MsgCannotReplace, why);
}

/* True when a and b name entries of the same folder (their folder parts
 * are the same text). */
static bool InSameFolder(const char *a, const char *b)
{
    size_t n = AfterLastSeparator(a, true);
    return n == AfterLastSeparator(b, true) && memcmp(a, b, n) == 0;
}

void MoveIntoPlace(const char *from, const char *to, const char *restoreFrom)
{
    ForgetChecksums();
    /* Stamped before the rename, so the new version never shows under
     * its name with the work file's time. */
    if (InSameFolder(from, to)) {
        PlatFile *f = PlatOpenUpdate(from);
        bool stamped = f && SetFileDosTime(f, Record.NewTime);
        if (f && !PlatClose(f))
            stamped = false;
        if (stamped && PlatRename(from, to))
            return;
    }
    /* Another volume, or a name the rename cannot take: the copy
     * reports what is wrong and puts the old version back. */
    CopyIntoPlace(from, to, restoreFrom);
}

void ReadEmbeddedHeader(uint32_t *size, uint32_t *time)
{
    unsigned char b[8];
    ReadExact(b, 8);
    *size = GetLE32(b);
    *time = GetLE32(b + 4);
}

void WriteEmbeddedFile(bool skip)
{
    uint32_t size, time;
    ReadEmbeddedHeader(&size, &time);
    /* Checked before anything is touched: a size beyond the stream would
     * otherwise be found only part way through writing the file. */
    if (!StreamHas(size))
        RaiseMessage(MsgDamagedPatch);
    if (skip) {
        SkipStream(size);
        return;
    }
    char backup[TEXT_CAP];
    bool setAside = false;
    ForgetChecksums();
    MoveToBackup(Record.EmbeddedPath, backup, &setAside);
    ForceFolders(Record.EmbeddedPath);

    /* Written here rather than through ExtractToFile so that the time
     * is stamped through the handle that wrote the file (a read-only
     * handle cannot take a new time on Windows). */
    PlatFile *out = PlatCreate(Record.EmbeddedPath);
    if (!out)
        RestoreTarget(Record.EmbeddedPath, backup, MsgWriteFileFailed, PlatLastFailure());
    static unsigned char piece[32768];
    bool ok = true;
    PlatFailure why = NoCause;
    uint32_t left = size;
    while (left > 0) {
        uint32_t n = left < sizeof piece ? left : (uint32_t)sizeof piece;
        /* The content was checked against the stream size above; a
         * read failure here is still damage, and the partial file goes
         * before the error leaves. */
        try {
            ReadExact(piece, n);
        } catch (const PatchError &) {
            PlatClose(out);
            RestoreTarget(Record.EmbeddedPath, backup, LastRaisedMessage, NoCause);
        }
        if (!PlatWrite(out, piece, n)) {
            ok = false;
            why = PlatLastFailure();
            break;
        }
        left -= n;
    }
    if (ok && !SetFileDosTime(out, time)) {
        ok = false;
        why = PlatLastFailure();
    }
    if (!PlatClose(out) && ok) {
        ok = false;
        why = PlatLastFailure();
    }
    if (!ok)
        RestoreTarget(Record.EmbeddedPath, backup, MsgWriteFileFailed, why);
    if (setAside)
        DeleteQuietly(backup);
    ReportBackupKeptElsewhere();
}
