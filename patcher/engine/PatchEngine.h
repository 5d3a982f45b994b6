/*
 * PatchEngine.h -- the shared values and primitives of lodram's patch engine.
 *
 * lodram keeps one instance of each value below, global, shared by the
 * engine (payload, loading, record passes, difference decoder, file
 * replacement) and the front end (run driver, messages, window).
 * Texts are 8-bit strings in the ANSI code page (Big5 at home), held in
 * fixed buffers; every copy into them is bounded.
 *
 * Engine failures are raised as PatchError carrying the final message
 * text, after the engine has released its work files (RaiseText).
 */
#ifndef PATCH_ENGINE_H
#define PATCH_ENGINE_H

#include <stdint.h>
#include "platform.h"
#include "MessageTable.h"

/* Capacity of a path or other long text, terminator included.  Paths
 * come from the registry (up to 1001 bytes) or a window field (997). */
#define TEXT_CAP 1024
/* A short string of the payload: at most 255 bytes and a terminator. */
#define SHORT_CAP 256
/* Information block: 1003 bytes of text and a terminator. */
#define INFO_CAP 1004
/* Source variants per patched-file record. */
#define MAX_VARIANTS 20

#define PAYLOAD_MAGIC 0x3E7F8443u
#define FORMAT_VERSION 190
#define HEADER_SIZE 76

struct ExclusionRange {
    uint32_t Start;
    uint32_t Length;      /* 0: the whole file is covered */
};

/* ---- shared values ------------------------------------------------ */

extern char PatchFilePath[TEXT_CAP];   /* shown for %p */
extern bool PayloadEmbedded;
extern char SourceRoot[TEXT_CAP];      /* shown for %s */
extern char TargetRoot[TEXT_CAP];
extern char CurrentName[TEXT_CAP];     /* shown for %m */
extern char TempFolder[TEXT_CAP];      /* ends with "\" */

extern bool MultiFileMode;
extern char BackupFolderName[SHORT_CAP];
extern char RegistryKey[SHORT_CAP];
extern char RegistryValueName[SHORT_CAP];
extern char InfoText[INFO_CAP];
extern uint32_t RecordsStart;
extern uint32_t LastLoadedSize;

/* ---- current record state (valid from one ReadNextRecord to the next) */

enum RecordType { EndOfRecords = 0, PatchedFile = 1, EmbeddedFile = 2 };

struct VariantDescriptor {
    uint32_t OldChecksum;
    uint32_t OldSize;
    uint32_t StreamLength[5];
    uint16_t GroupLength;
    uint8_t  VariantFlags;   /* bit 0 RangeIncludesOutput, bit 1 LiteralTails */
    uint8_t  ChunkLength;    /* 1..255 */
};

struct VariantSlot {
    char SourceName[TEXT_CAP];     /* multi-file layout; empty -> CurrentName */
    VariantDescriptor Desc;
    ExclusionRange Range;          /* (0,0) when absent */
    uint32_t StreamStart;          /* stream offset of its first stream byte */
};

struct RecordState {
    int Type;                      /* enum RecordType */
    char TargetPath[TEXT_CAP];
    char EmbeddedPath[TEXT_CAP];
    uint32_t NewChecksum;
    uint32_t NewSize;
    uint32_t NewTime;              /* MS-DOS local date (high) and time (low) */
    uint16_t VariantCount;
    uint8_t  FileFlags;            /* bit 0 ranges present, bit 1 optional */
    bool     Optional;
    ExclusionRange FileRange;
    VariantSlot Variants[MAX_VARIANTS];
};

extern RecordState Record;

/* ---- errors ------------------------------------------------------- */

struct PatchError {
    char Text[MESSAGE_CAP];
};

/* Build the message's text with MessageText and raise it (after RaiseText's
 * release of the work files). */
[[noreturn]] void RaiseMessage(int message);
/* Release the engine's work files, then throw PatchError(text). */
[[noreturn]] void RaiseText(const char *text);

/* ---- patch stream primitives (read from the buffered copy) --------- */

void ReadExact(void *buffer, uint32_t count);   /* damaged-patch error when short */
void ReadShortString(char out[SHORT_CAP]);
int  ReadNextRecord(void);                      /* enum RecordType */
uint32_t StreamPosition(void);
void SeekStream(uint32_t offset);

/* Exactly n bytes of an open file, in pieces of at most 60000; false on
 * any error, short reads and writes included. */
bool ReadBlock(PlatFile *file, void *buffer, uint32_t count);
bool WriteBlock(PlatFile *file, const void *buffer, uint32_t count);

/* Create 'name', copy the next n bytes of the patch stream into it and
 * reopen it for reading at its start (*file).  False when it cannot be
 * created or written; a short patch stream raises the damaged-patch
 * error. */
bool ExtractToFile(uint32_t count, PlatFile **file, const char *name);

/* ExtractToFile into a new temporary file (CreateTempFile): name receives
 * its path, empty again when the copy failed and the file was removed. */
bool ExtractToTempFile(uint32_t count, PlatFile **file, char name[TEXT_CAP], int failMessage);

/* FileChecksum: CRC-32 register (start 0xFFFFFFFF, no final complement)
 * over the file from its start, skipping the exclusion range. */
uint32_t FileChecksum(PlatFile *file, ExclusionRange range);

/* The same over an open file, false when it cannot be read to its end
 * (an unreadable file must fail its test, whatever value it would
 * give). */
bool MeasureChecksum(PlatFile *file, ExclusionRange range, uint32_t *checksum);

/* The CRC register carried over n more bytes.  ChecksumUpdate picks the
 * fastest way the machine allows; the other two are there for tests
 * (ChecksumFolded falls back to the portable loop where the processor
 * or the system lacks what it needs: see ChecksumFoldedAvailable). */
uint32_t ChecksumUpdate(uint32_t crc, const void *data, size_t n);
uint32_t ChecksumPortable(uint32_t crc, const void *data, size_t n);
uint32_t ChecksumFolded(uint32_t crc, const void *data, size_t n);
bool ChecksumFoldedAvailable(void);
/* The register over the bytes of [pos, pos + n) of a file, given in
 * data, that the exclusion range leaves covered. */
uint32_t ChecksumCovered(uint32_t crc, uint64_t pos, const void *data, uint32_t n,
                         ExclusionRange range);

/* The checksum memo of one record: the last (path, range, size,
 * checksum) measured or produced.  FileChecksumOf answers from it when
 * path (same text), range and the size of the reopened file all match,
 * else measures 'file' and remembers the result.  ForgetChecksums
 * before any file is written, moved or created; ForgetChecksumOf when
 * a file is deleted. */
bool FileChecksumOf(const char *path, PlatFile *file, uint64_t size,
                    ExclusionRange range, uint32_t *checksum);
void RememberChecksum(const char *path, ExclusionRange range, uint64_t size,
                      uint32_t checksum);
void ForgetChecksums(void);
void ForgetChecksumOf(const char *path);

/* A free temporary name TempFolder + "TRQ" + i + ".tmp". */
void MakeTempName(char out[TEXT_CAP]);

/* ---- difference decoder ------------------------------------------- */

/* Decode variant 'index' of the current record from sourcePath into a new
 * temporary output, whose path goes to outputPath.  With verifySource, a
 * source that cannot be opened or does not match OldSize/OldChecksum
 * (under 'range') gives false and no output. */
bool ApplyVariant(int index, const char *sourcePath, bool verifySource,
                  uint32_t expectedSize, ExclusionRange range,
                  char outputPath[TEXT_CAP]);

/* Close the decoder's source and output, close and delete its stream
 * files.  Called by RaiseText before an error leaves the engine. */
void ReleaseDecoderFiles(void);

/* ---- front-end services the engine uses (message table and log) ---- */

void LogMessage(int message);
void PumpMessages(void);

/* ---- additions: payload header, loading, passes, replacement ------ */

/* Fields of the header read by the last LoadPatch (for reports). */
struct PayloadHeaderFields {
    uint32_t PayloadLength;
    uint32_t FormatVersion;
    uint8_t  LayoutMode;
    uint8_t  HeaderFlags;
    uint16_t InfoLength;
};
extern PayloadHeaderFields LoadedHeader;

/* Message of the last RaiseMessage, MsgNone after a RaiseText of a
 * literal text.  Lets a caller tell "does not fit" from a hard error. */
extern int LastRaisedMessage;

/* Length of the buffered patch stream; no position beyond it exists. */
uint32_t StreamSize(void);

/* Name and create a temporary file, retrying a few times with a fresh
 * name; raises failMessage when none can be created.  The file is
 * created new, never truncated: a name another program took between the
 * naming and the creation is passed over, not shared. */
PlatFile *CreateTempFile(char out[TEXT_CAP], int failMessage);

/* A record name (file, source, embedded or backup folder) is usable only
 * when it stays below its root: not empty, not absolute, no drive or
 * stream colon, no ".." component. */
bool IsSafeRelativeName(const char *name);

/* True when the text ends with "\" or "/" that is not the trail byte of
 * a double-byte character. */
bool EndsWithSeparator(const char *text);

/* root + "\" + name, without doubling a separator already at the end of
 * root; false (out untouched beyond its capacity) when it does not fit. */
bool JoinPath(char out[TEXT_CAP], const char *root, const char *name);

/* Program start: look for the payload magic at the end of the program's
 * own file; sets PatchFilePath and PayloadEmbedded when found. */
void LocatePayload(void);
/* Copy the patch stream (after the header) into the buffered copy. */
void BufferPayload(PlatFile *patchFile, uint8_t headerFlags);
/* Load the payload of PatchFilePath (header checks, buffered copy,
 * information text, names); raises PatchError on every failure. */
void LoadPatch(void);
/* The information block's byte conversion (code page 437 to the
 * Windows code page), a permutation of the byte values. */
unsigned char InfoCharacter(unsigned char c);
/* Close the patch file that LoadPatch left open. */
void ClosePatchFile(void);
/* Release every work file of the engine: decoder files and the buffered
 * copy (closed and deleted).  Safe to call at any time. */
void ReleaseEngineFiles(void);

/* One pass over the file records; see the run driver for the modes. */
bool ProcessRecords(bool checkOnly, bool silent);

/* File replacement. */
void DeleteQuietly(const char *path);
void ForceFolders(const char *path);
/* Moves an existing file at path into the backup folder; true and the
 * backup path in backupPath (may be NULL) when a file was moved. */
bool MoveToBackup(const char *path, char *backupPath);
/* Copies from onto to and stamps NewTime.  On any failure the partial
 * 'to' is deleted and, when restoreFrom is not NULL or empty, that file
 * is renamed back to 'to' before MsgOpenTempFailed or MsgCannotReplace is raised. */
void CopyIntoPlace(const char *from, const char *to, const char *restoreFrom);
/* Consumes the rest of an embedded-file record; writes it unless skip. */
void WriteEmbeddedFile(bool skip);
/* Reads the size and time fields of an embedded-file record. */
void ReadEmbeddedHeader(uint32_t *size, uint32_t *time);
bool SetFileDosTime(PlatFile *file, uint32_t dosDateTime);

/* Front-end services used by the engine besides those above. */
void SetControlText(int control, const char *text);
void ShowInfoText(const char *text);

#endif
