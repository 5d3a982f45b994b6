/*
 * FileReplace.h -- the file-system side of applying a patch: backups,
 * copies onto targets, embedded files, folders and file times.
 */
#ifndef FILE_REPLACE_H
#define FILE_REPLACE_H

#include <stdint.h>

#include "platform.h"

void DeleteQuietly(const char *path);
/* Create every missing folder on the way to path (its last component is
 * a file and is not created). */
void ForceFolders(const char *path);
/* Moves an existing file at path into the backup folder; true and the
 * backup path in backupPath (may be NULL) when a file was moved. */
bool MoveToBackup(const char *path, char *backupPath);
/* Copies from onto to and stamps NewTime.  On any failure the partial
 * 'to' is deleted and, when restoreFrom is not NULL or empty, that file
 * is renamed back to 'to' before MsgOpenTempFailed or MsgCannotReplace
 * is raised. */
void CopyIntoPlace(const char *from, const char *to, const char *restoreFrom);
/* Consumes the rest of an embedded-file record; writes it unless skip. */
void WriteEmbeddedFile(bool skip);
/* Reads the size and time fields of an embedded-file record. */
void ReadEmbeddedHeader(uint32_t *size, uint32_t *time);
bool SetFileDosTime(PlatFile *file, uint32_t dosDateTime);

#endif
