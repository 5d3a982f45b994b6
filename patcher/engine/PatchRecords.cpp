/*
 * PatchRecords.cpp -- one pass over the file records.
 *
 * The same pass serves three uses:
 *
 *   checkOnly silent   use                               changes files
 *   true      true     applicability test while searching   no
 *   true      false    check pass, logged                   no
 *   false     false    apply pass, logged                   yes
 *
 * For a patched file: is the target already new?  Is the source already
 * new?  Otherwise run the variant chain from the first variant whose
 * source the user has (or has in the backup folder) and verify the
 * final output.  Check passes decode into temporary files and throw
 * them away, so a passing check means the apply pass finds its sources.
 */
#include <stdio.h>
#include <string.h>

#include "Checksum.h"
#include "DiffDecoder.h"
#include "EngineReport.h"
#include "FileReplace.h"
#include "PatchError.h"
#include "PatchRecords.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "PathText.h"

/* True when path is a file of the record's new size and checksum.  The
 * checksum may come from the record's memo (the same file measured by
 * an earlier test of this record, or the product as the decoder wrote
 * it); an unreadable file never matches. */
static bool HoldsNewVersion(const char *path)
{
    PlatFile *f = PlatOpenRead(path, PlatShareRead | PlatShareWrite);
    if (!f)
        return false;
    uint64_t size = 0;
    uint32_t checksum = 0;
    bool match = PlatSize(f, &size) && size == Record.NewSize &&
                 FileChecksumOf(path, f, size, Record.FileRange, &checksum) &&
                 checksum == Record.NewChecksum;
    PlatClose(f);
    return match;
}

/* The same for a product measured as it was decoded, with no file. */
static bool MeasuredNewVersion(void)
{
    uint64_t size = 0;
    uint32_t checksum = 0;
    LastProduct(&size, &checksum);
    return size == Record.NewSize && checksum == Record.NewChecksum;
}

/* The variant chain: from the first variant whose source the user has
 * (or has in the backup folder), every later variant runs on the
 * product of the one before.  outputPath receives the final product,
 * empty when no variant matched.  finalFolder (NULL: the temporary
 * folder) is where the last variant should write it.  With
 * measureFinal the final product is wanted for its size and checksum
 * only; *measured tells that it was produced so, with no file left
 * (outputPath stays empty and LastProduct has them). */
static void RunVariantChain(char outputPath[TEXT_CAP], const char *finalFolder,
                            bool measureFinal, bool *measured)
{
    *measured = false;
    for (int i = 0; i < Record.VariantCount; i++) {
        const VariantSlot *v = &Record.Variants[i];
        uint32_t expected = i + 1 < Record.VariantCount
                                ? Record.Variants[i + 1].Desc.OldSize
                                : Record.NewSize;
        bool final = i + 1 == Record.VariantCount;
        const char *folder = final ? finalFolder : NULL;
        bool measure = final && measureFinal;
        char produced[TEXT_CAP];
        produced[0] = 0;
        if (outputPath[0] == 0) {
            char from[TEXT_CAP];
            if (MultiFileMode) {
                if (!JoinPath(from, SourceRoot, v->SourceName))
                    RaiseMessage(MsgDamagedPatch);
            } else {
                snprintf(from, sizeof from, "%s", SourceRoot);
            }
            bool ok = ApplyVariant(i, from, true, expected, v->Range, produced, folder, measure);
            if (!ok && MultiFileMode) {
                char backupFolder[TEXT_CAP];
                if (JoinPath(backupFolder, SourceRoot, BackupFolderName) &&
                    JoinPath(from, backupFolder, v->SourceName))
                    ok = ApplyVariant(i, from, true, expected, v->Range, produced, folder,
                                      measure);
            }
            if (ok) {
                memcpy(outputPath, produced, strlen(produced) + 1);
                *measured = produced[0] == 0;
            }
        } else {
            ExclusionRange none = {0, 0};
            /* ApplyVariant raises on failure without verification. */
            if (ApplyVariant(i, outputPath, false, expected, none, produced, folder, measure)) {
                DeleteQuietly(outputPath);
                memcpy(outputPath, produced, strlen(produced) + 1);
                *measured = produced[0] == 0;
            } else {
                DeleteQuietly(outputPath);
                outputPath[0] = 0;
            }
        }
    }
}

/* The backup folder must not hold files of the payload: a backup moved
 * there would delete the live file of that name ("bin" with records
 * "app.dat" and "bin\\app.dat").  Such a payload is damaged; found
 * before the apply pass touches anything. */
static void CheckBackupFolderApart(void)
{
    if (!MultiFileMode)
        return;
    SeekStream(RecordsStart);
    for (;;) {
        int type = ReadNextRecord();
        if (type == EndOfRecords)
            break;
        if (IsWithinFolder(CurrentName, BackupFolderName))
            RaiseMessage(MsgDamagedPatch);
        if (type == EmbeddedFile) {
            uint32_t size, time;
            ReadEmbeddedHeader(&size, &time);
            SkipStream(size);
        }
    }
}

/* Returns false when the pass must stop. */
static bool ProcessPatchedFile(bool checkOnly, bool silent, bool *result)
{
    bool logOutcome = !silent && (!checkOnly || MultiFileMode);
    if (!silent) {
        if (!checkOnly)
            LogMessage(MsgPatchingFile);
        else if (MultiFileMode)
            LogMessage(MsgCheckingFile);
    }

    /* Nothing measured for an earlier record is used for this one. */
    ForgetChecksums();
    bool alreadyUpdated = HoldsNewVersion(Record.TargetPath);
    bool sourceIsNew = false;
    char outputPath[TEXT_CAP];
    outputPath[0] = 0;
    bool measured = false;     /* a product with no file, see RunVariantChain */

    char sourcePath[TEXT_CAP];
    if (MultiFileMode) {
        if (!JoinPath(sourcePath, SourceRoot, CurrentName))
            RaiseMessage(MsgDamagedPatch);
    } else {
        snprintf(sourcePath, sizeof sourcePath, "%s", SourceRoot);
    }
    if (!alreadyUpdated && HoldsNewVersion(sourcePath)) {
        sourceIsNew = true;
        memcpy(outputPath, sourcePath, strlen(sourcePath) + 1);
    }

    if (!alreadyUpdated && !sourceIsNew) {
        /* The apply pass writes its product beside the target, so that
         * it can be renamed into place instead of copied (and takes the
         * folder's permissions, not the temporary folder's).  Check
         * passes change nothing there, and throw their product away:
         * they need only its size and checksum. */
        char targetFolder[TEXT_CAP];
        size_t folderLength = AfterLastSeparator(Record.TargetPath, true);
        memcpy(targetFolder, Record.TargetPath, folderLength);
        targetFolder[folderLength] = 0;
        try {
            RunVariantChain(outputPath, checkOnly ? NULL : targetFolder, checkOnly, &measured);
        } catch (...) {
            /* An intermediate product of the chain is ours to remove. */
            DeleteQuietly(outputPath);
            throw;
        }
    }

    if (outputPath[0] || measured) {
        /* The final product must be exactly the new version: its size as
         * well as its checksum (a checksum with an exclusion range does
         * not see every byte). */
        bool good = measured ? MeasuredNewVersion() : HoldsNewVersion(outputPath);
        if (!good) {
            if (!sourceIsNew)
                DeleteQuietly(outputPath);
            if (silent) {
                *result = false;
                return false;
            }
            RaiseMessage(MsgChecksumMismatch);
        }
        if (!checkOnly && strcmp(outputPath, Record.TargetPath) != 0) {
            /* Whatever fails from here on, the product is not left
             * behind, in the temporary folder or beside the target. */
            try {
                char restore[TEXT_CAP];
                restore[0] = 0;
                bool setAside = !MultiFileMode;
                if (MultiFileMode) {
                    if (!sourceIsNew)
                        MoveToBackup(Record.TargetPath, restore, &setAside);
                } else {
                    PlatClearFailure();
                    if (!SetAside(Record.TargetPath, restore)) {
                        /* The old target cannot be moved: it is in use
                         * or protected, and could not be replaced
                         * either. */
                        RaiseForFailure(MsgCannotReplace, PlatLastFailure());
                    }
                }
                if (sourceIsNew)
                    CopyIntoPlace(outputPath, Record.TargetPath, restore);
                else
                    MoveIntoPlace(outputPath, Record.TargetPath, restore);
                /* In the single-file layout, and for a file this run
                 * already backed up, the old version was only set
                 * aside for the copy; it is not kept. */
                if (setAside && restore[0])
                    DeleteQuietly(restore);
            } catch (...) {
                if (!sourceIsNew)
                    DeleteQuietly(outputPath);
                throw;
            }
        }
        /* Gone when it was renamed into place; left after a copy. */
        if (!sourceIsNew)
            DeleteQuietly(outputPath);
        if (logOutcome)
            LogMessage(MsgOk);
        ReportBackupKeptElsewhere();
        return true;
    }
    if (alreadyUpdated) {
        if (logOutcome)
            LogMessage(MsgAlreadyUpdated);
        return true;
    }
    if (!Record.Optional) {
        if (!silent && MultiFileMode)
            LogMessage(MsgRequiredNoSource);
        *result = false;
        return false;
    }
    if (!silent)
        LogMessage(MsgOptionalNoSource);
    return true;
}

bool ProcessRecords(bool checkOnly, bool silent)
{
    bool result = true;
    if (!checkOnly) {
        CheckBackupFolderApart();
        ForgetBackups();
    }
    SeekStream(RecordsStart);
    for (;;) {
        PumpMessages();
        int type = ReadNextRecord();
        if (type == EndOfRecords)
            break;
        if (type == PatchedFile) {
            if (!ProcessPatchedFile(checkOnly, silent, &result))
                return false;
        } else {
            if (!silent)
                LogMessage(checkOnly ? MsgSkippingEmbedded : MsgWritingEmbedded);
            WriteEmbeddedFile(checkOnly);
        }
        if (!MultiFileMode)
            break;
    }
    return result;
}
