/*
 * PatchEngine.h -- everything lodram's patch engine offers its callers
 * (the front end, patchtool, the tests and the benchmark), one header
 * per job:
 *
 *   PatchState.h     the values of a run and the current record
 *   MessageTable.h   the messages by name and their texts
 *   PatchError.h     raising errors, releasing the work files
 *   EngineReport.h   how the engine reaches the user
 *   PathText.h       names and paths in the ANSI code page
 *   PatchLoad.h      finding and loading the payload
 *   PatchStream.h    reading the buffered patch stream and its records
 *   TempFiles.h      the engine's temporary files
 *   Checksum.h       file checksums and the record's memo
 *   DiffDecoder.h    rewriting one version of a file into the next
 *   PatchRecords.h   one pass over the file records
 *   FileReplace.h    backups, copies onto targets, embedded files
 *
 * The engine's own units include the headers they use, not this one.
 */
#ifndef PATCH_ENGINE_H
#define PATCH_ENGINE_H

#include "Checksum.h"
#include "DiffDecoder.h"
#include "EngineReport.h"
#include "FileReplace.h"
#include "MessageTable.h"
#include "PatchError.h"
#include "PatchLoad.h"
#include "PatchRecords.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "PathText.h"
#include "TempFiles.h"

#endif
