/*
 * PatchState.h -- the values of one patch run, shared by the engine and
 * its front ends.
 *
 * lodram keeps one instance of each value below, global: the payload's
 * names and texts as loaded, the places being patched, and the record
 * being processed (valid from one ReadNextRecord to the next).  Texts
 * are 8-bit strings in the ANSI code page (Big5 at home), held in fixed
 * buffers; every copy into them is bounded.
 */
#ifndef PATCH_STATE_H
#define PATCH_STATE_H

#include <stdint.h>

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

/* ---- the payload and the places it is applied to ------------------- */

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

/* Fields of the header read by the last LoadPatch (for reports). */
struct PayloadHeaderFields {
    uint32_t PayloadLength;
    uint32_t FormatVersion;
    uint8_t  LayoutMode;
    uint8_t  HeaderFlags;
    uint16_t InfoLength;
};
extern PayloadHeaderFields LoadedHeader;

/* ---- the current record -------------------------------------------- */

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

#endif
