/*
 * TempFiles.h -- the engine's temporary files: TempFolder + "TRQ<n>.tmp".
 */
#ifndef TEMP_FILES_H
#define TEMP_FILES_H

#include "PatchState.h"
#include "platform.h"

/* A free temporary name TempFolder + "TRQ" + i + ".tmp". */
void MakeTempName(char out[TEXT_CAP]);

/* Name and create a temporary file, retrying a few times with a fresh
 * name; raises failMessage when none can be created.  The file is
 * created new, never truncated: a name another program took between the
 * naming and the creation is passed over, not shared. */
PlatFile *CreateTempFile(char out[TEXT_CAP], int failMessage);

/* The same in another folder (folder ends with a separator, or is empty
 * for the current folder): folder + "TRQ<n>.tmp", created new.  NULL,
 * with nothing raised, when none can be created there, so that the
 * caller can fall back to the temporary folder. */
PlatFile *CreateWorkFileIn(const char *folder, char out[TEXT_CAP]);

#endif
