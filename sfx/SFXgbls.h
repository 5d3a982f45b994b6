/*
 * SFXgbls.h -- module state of sfxstub and its CRC-32 / traditional ZIP
 * cipher.
 *
 * sfxstub is one thread working on one member at a time, so everything
 * the units exchange lives here, once.  This code goes into a stub that
 * must fit in 40960 bytes: no exceptions, no C++ library, plain data.
 */
#ifndef SFXGBLS_H
#define SFXGBLS_H

#include <stdint.h>
#include "platform.h"

#define STUB_SIZE 40960          /* the stub's own length: header offset */
#define TEXT_BUF 261             /* 260 characters and a terminator */
#define NAME_BUF 258             /* member name buffer */
#define PASSWORD_BUF 80          /* 79 characters and a terminator */

enum OverwriteModes { Overwrite = 0, Skip = 1, Ask = 2 };

#pragma pack(push, 1)
struct ZipLocalHeader {          /* 30 bytes, little-endian as in the file */
    uint32_t Signature;
    uint16_t VersionNeeded;
    uint16_t Flags;              /* bit 0 encrypted, bit 3 data descriptor */
    uint16_t Method;             /* 0 stored, 8 deflated */
    uint16_t ModTime;
    uint16_t ModDate;
    uint32_t Crc32;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t NameLength;
    uint16_t ExtraLength;
};
#pragma pack(pop)

/* ---- start-up state (Dialog unit, header reader) ------------------- */
extern PlatFile *ArchiveHandle;
extern int32_t   ArchiveOffset;
extern char CaptionText[TEXT_BUF];
extern char DefaultFolderText[TEXT_BUF];
extern char CommandText[TEXT_BUF];
extern char StartMessageText[TEXT_BUF];
extern bool HasDefaultFolder, HasCommand, HasMessage;
extern bool ShowRunCheckbox, SelectableFiles, HideOverwriteChoice;
extern bool SkipArchiveCheck, AutoExtract, NoCompletionMessage;
extern uint8_t InitialOverwriteMode;

/* ---- extraction state --------------------------------------------- */
extern ZipLocalHeader LocalHeader;
extern int32_t   CompressedLeft;
extern PlatFile *OutputHandle;
extern uint32_t  RunningCrc;
extern bool      OutputFailed;   /* a write to OutputHandle failed */
/* Bytes the member may still write: the walk sets its declared size, so
 * a member that inflates far past it stops there and its CRC decides.
 * No limit (0xFFFFFFFF) until a walk sets one. */
extern uint32_t  OutputLeft;
extern char DestinationFolder[TEXT_BUF];
extern uint8_t OverwriteMode;
extern char ExistingFileName[TEXT_BUF];
extern bool OverwriteAnswer;
extern char PasswordText[PASSWORD_BUF];
extern int  PasswordLength;
extern char CurrentPassword[PASSWORD_BUF];

/* The one way member output reaches OutputHandle: at most OutputLeft
 * bytes are written and added to RunningCrc.  False when the member
 * must stop: a write failed (OutputFailed) or the output reached its
 * declared size with more to come. */
bool WriteOutput(const uint8_t *data, uint32_t n);

/* ---- CRC-32 and the traditional ZIP cipher ------------------------ */
extern uint32_t CrcTable[256];
extern uint32_t Key0, Key1, Key2;

void BuildCrcTable(void);
uint32_t CrcByte(uint8_t b, uint32_t crc);
void UpdateCrc(const uint8_t *buffer, int32_t length, uint32_t *crc);
void InitKeys(const char *password);
void UpdateKeys(uint8_t c);
uint8_t DecryptByte(void);
/* buffer holds 2*headerLength bytes, the encrypted header in the second
 * half; the first half receives the decrypted header. */
bool CheckPassword(uint8_t *buffer, uint8_t headerLength, uint16_t flags,
                   const char *password, uint32_t dosDateTime, uint32_t crc);

#endif
