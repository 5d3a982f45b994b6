/*
 * SFXmisc.h -- the archive walk and extraction of sfxstub, with the file
 * and folder routines it stands on.
 *
 * The walk reads the ZIP local headers in file order from ArchiveOffset.
 * The central directory is consulted only for members written to a
 * stream (flag bit 3), whose local header holds no sizes or CRC.
 */
#ifndef SFXMISC_H
#define SFXMISC_H

#include <stdint.h>
#include "SFXgbls.h"
#include "SfxUi.h"

/* Position the last SeekArchive reached, 0xFFFFFFFF when it failed. */
extern uint32_t LastSeekPosition;
/* List item found last by IsMemberSelected; -1 at the start of a walk. */
extern int32_t ListIndex;

/* The archive's end record, as LocateEndRecord found it.  One reading
 * of the file's end serves both the start-up check and the walk. */
struct EndRecordInfo {
    bool ClosesFile;         /* an end record and its comment end exactly at the end of the
                                file, or of its data before a signature and its padding */
    bool HasCentral;         /* the fields below are known */
    uint32_t Entries;        /* members the central directory lists */
    uint32_t CentralStart, CentralEnd;   /* file positions of the directory */
    int64_t CentralDelta;    /* file position - offset recorded in the archive */
};
extern EndRecordInfo EndRecord;

/* Read the end of the archive (at most one end record with a full
 * comment) and fill EndRecord; the archive position is restored.  False
 * only on an I/O failure, the restoring of the position included. */
bool LocateEndRecord(void);

/* method: PlatFromStart, PlatFromCurrent or PlatFromEnd. */
uint32_t SeekArchive(int32_t distance, int method);

/* Whether a file or folder of that name exists.  Turns the slashes of
 * path into backslashes in place (the caller goes on with that text). */
bool PathExists(char *path);
bool IsFolder(const char *path);
/* Create the folder and every missing parent.  FolderFound: it existed;
 * FolderMade: this call made it (and it was empty then); FolderMissing:
 * it could not be made, or someone else made it meanwhile (the caller
 * asks PathExists which). */
enum FolderOutcome { FolderMissing = 0, FolderFound = 1, FolderMade = 2 };
int CreateFolderChain(const char *folder);

/* listOnly: fill the list box with every member's name (result always
 * false).  Otherwise extract the members selected in it into
 * DestinationFolder; true when no item is left selected. */
bool ExtractArchive(SfxWindow dialog, int listId, bool listOnly);
bool ReadLocalHeader(void);
void CopyStoredMember(void);
bool IsMemberSelected(SfxWindow dialog, int listId, const char *name);
/* dosDateTime: MS-DOS time in the low 16 bits, date in the high 16. */
void SetFileTimeFromDos(PlatFile *file, uint32_t dosDateTime);

#endif
