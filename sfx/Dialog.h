/*
 * Dialog.h -- sfxstub's start-up: the header appended after the stub,
 * the default folder it names, the archive-end check and the start
 * message.  (The dialogs themselves join this unit later.)
 *
 * Failures that end the program are returned as false: the program
 * body ends when it sees one.
 */
#ifndef DIALOG_H
#define DIALOG_H

#include <stdint.h>
#include "SFXgbls.h"

/* The header's option byte as read (the flags are decoded from it). */
extern uint8_t HeaderOptions;

/* Shown when the header gives no caption. */
extern const char DefaultCaption[];

/* Module start: CaptionText holds the default caption. */
void InitSfxTexts(void);

/* Read the header at STUB_SIZE through ArchiveHandle and fill the
 * start-up state, resolving the default folder.  On a damaged header
 * shows the error box and returns false. */
bool DecodeSfxHeader(void);

/* The whole start-up step: DecodeSfxHeader, CheckArchiveEnd unless
 * SkipArchiveCheck, then the start message.  False: the program ends. */
bool ReadSfxHeader(void);

/* DefaultFolderText: registry reference or "><" into a folder. */
void ResolveDefaultFolder(void);

/* True when the archive's end record (and its comment) ends exactly at
 * the end of the file.  No message. */
bool ArchiveEndFits(void);
/* ArchiveEndFits, with the error box when it does not. */
bool CheckArchiveEnd(void);

/* The header's start message; false when the user declined it. */
bool ShowStartMessage(void);

#endif
