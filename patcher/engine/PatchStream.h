/*
 * PatchStream.h -- the patch stream: the payload after its header,
 * copied once into a temporary file and read from there.
 *
 * Every read that runs past the end of the stream raises the
 * damaged-patch error; no position beyond the end exists.
 */
#ifndef PATCH_STREAM_H
#define PATCH_STREAM_H

#include <stdint.h>

#include "PatchState.h"
#include "platform.h"

/* Copy the patch stream, the length bytes after the header up to the
 * payload's end, into the buffered copy. */
void BufferPayload(PlatFile *patchFile, uint8_t headerFlags, uint32_t length);

void ReadExact(void *buffer, uint32_t count);   /* damaged-patch error when short */
void ReadShortString(char out[SHORT_CAP]);
/* Read the next record's header into Record (and CurrentName); returns
 * its enum RecordType. */
int  ReadNextRecord(void);
uint32_t StreamPosition(void);
void SeekStream(uint32_t offset);
/* Length of the buffered patch stream. */
uint32_t StreamSize(void);
/* True when count more bytes lie before the end of the stream. */
bool StreamHas(uint32_t count);
/* Pass over the next count bytes; damaged-patch error when they are not
 * all there. */
void SkipStream(uint32_t count);

/* Create 'name', copy the next n bytes of the patch stream into it and
 * reopen it for reading at its start (*file).  False when it cannot be
 * created or written; a short patch stream raises the damaged-patch
 * error. */
bool ExtractToFile(uint32_t count, PlatFile **file, const char *name);

/* ExtractToFile into a new temporary file (CreateTempFile): name receives
 * its path, empty again when the copy failed and the file was removed. */
bool ExtractToTempFile(uint32_t count, PlatFile **file, char name[TEXT_CAP], int failMessage);

#endif
