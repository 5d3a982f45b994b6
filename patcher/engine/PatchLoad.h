/*
 * PatchLoad.h -- finding the payload and loading it.
 */
#ifndef PATCH_LOAD_H
#define PATCH_LOAD_H

#include <stdint.h>

#include "platform.h"

/* Where the payload of the open file f ends: the end of the file, or,
 * in a signed program, where the padding before its certificate table
 * begins.  False on an I/O failure. */
bool PayloadEnd(PlatFile *f, uint64_t *end);
/* Program start: look for the payload magic at the end of the program's
 * own file; sets PatchFilePath and PayloadEmbedded when found. */
void LocatePayload(void);
/* Load the payload of PatchFilePath (header checks, buffered copy,
 * information text, names); raises PatchError on every failure. */
void LoadPatch(void);
/* The information block's byte conversion (code page 437 to the
 * Windows code page), a permutation of the byte values. */
unsigned char InfoCharacter(unsigned char c);
/* Close the patch file that LoadPatch left open. */
void ClosePatchFile(void);

#endif
