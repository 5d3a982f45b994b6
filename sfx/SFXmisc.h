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

/* method: PlatFromStart, PlatFromCurrent or PlatFromEnd. */
uint32_t SeekArchive(int32_t distance, int method);

/* Whether a file or folder of that name exists.  Turns the slashes of
 * path into backslashes in place (the caller goes on with that text). */
bool PathExists(char *path);
bool IsFolder(const char *path);
/* Create the folder and every missing parent; failures are seen by the
 * caller through PathExists. */
void CreateFolderChain(const char *folder);

/* listOnly: fill the list box with every member's name (result always
 * false).  Otherwise extract the members selected in it into
 * DestinationFolder; true when no item is left selected. */
bool ExtractArchive(SfxWindow dialog, int listId, bool listOnly);
bool ReadLocalHeader(void);
void CopyStoredMember(void);
bool IsMemberSelected(SfxWindow dialog, int listId, const char *name);
/* dosDateTime: MS-DOS time in the low 16 bits, date in the high 16. */
void SetFileTimeFromDos(PlatFile *file, uint32_t dosDateTime);

/* True when a member name stays inside the destination folder and names
 * a file: not absolute, no drive, no ".." component, no device name
 * (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension). */
bool IsSafeMemberName(const char *name);

#endif
