/*
 * FileReplace.h -- the file-system side of applying a patch: backups,
 * copies onto targets, embedded files, folders and file times.
 */
#ifndef FILE_REPLACE_H
#define FILE_REPLACE_H

#include <stdint.h>

#include "PatchState.h"
#include "platform.h"

void DeleteQuietly(const char *path);
/* Create every missing folder on the way to path (its last component is
 * a file and is not created). */
void ForceFolders(const char *path);
/* Moves an existing file at path into the backup folder; true and the
 * backup path in backupPath (may be NULL) when a file was moved.  When
 * this apply pass already took that backup, the file is only set aside
 * (SetAside) and *setAside (may be NULL) is true: the caller deletes it
 * once the replacement is in place. */
bool MoveToBackup(const char *path, char *backupPath, bool *setAside = NULL);
/* Start of an apply pass: no backup taken yet. */
void ForgetBackups(void);
/* Log where the last backup was kept when a file from before the run
 * held its name (once per such backup, after the record's outcome). */
void ReportBackupKeptElsewhere(void);
/* Sets a file aside under a free name "TRQ<n>.old" in its own folder, so
 * that it can be put back if writing its replacement fails; aside is
 * empty when there was no file.  False when it cannot be moved. */
bool SetAside(const char *path, char aside[TEXT_CAP]);
/* Copies from onto to and stamps NewTime.  On any failure the partial
 * 'to' is deleted and, when restoreFrom is not NULL or empty, that file
 * is renamed back to 'to' before MsgOpenTempFailed or MsgCannotReplace
 * is raised. */
void CopyIntoPlace(const char *from, const char *to, const char *restoreFrom);
/* Puts the produced work file 'from' in place as 'to' with NewTime.  A
 * product made beside its target is stamped and renamed: the new
 * version is written once and appears whole under its name.  Anything
 * else (another folder, a rename refused) is copied by CopyIntoPlace,
 * with its failures and put-back; 'from' is left for the caller to
 * delete when it is not gone. */
void MoveIntoPlace(const char *from, const char *to, const char *restoreFrom);
/* Consumes the rest of an embedded-file record; writes it unless skip. */
void WriteEmbeddedFile(bool skip);
/* Reads the size and time fields of an embedded-file record. */
void ReadEmbeddedHeader(uint32_t *size, uint32_t *time);
bool SetFileDosTime(PlatFile *file, uint32_t dosDateTime);

#endif
