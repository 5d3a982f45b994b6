/*
 * PatchLoad.cpp -- finding and loading the payload.
 *
 * The payload is appended to a file (normally lodram's own program):
 *
 *   ... image ... | header 76 bytes | patch stream ... | trailer 8 bytes
 *                 ^ size - PayloadLength               PayloadLength, magic
 *
 * Header: magic, format version (190), layout (2 = multi-file), flags
 * (bit 0 compressed stream, bit 1 registry location present), 64 unused
 * bytes, InfoLength.  The stream begins with the information block, the
 * backup folder name and, when flagged, the registry key and value
 * names; the file records follow.
 *
 * A signed lodram.exe ends in a certificate table, with zero padding
 * before it; the payload then ends where they begin (PayloadEnd).
 */
#include <stdio.h>
#include <string.h>

#include "EngineReport.h"
#include "PatchError.h"
#include "PatchLoad.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "PathText.h"

/* The patch file stays open from a load to the end of the run. */
static PlatFile *PatchFile;

/* Information text: stored in code page 437, shown in the Windows
 * code page.  A permutation of the 256 byte values; pairs not listed
 * map a byte to itself. */
static const unsigned char InfoPairs[][2] = {
    {0x14,0xB6},{0x15,0xA7},{0x80,0xC7},{0x81,0xFC},{0x82,0xE9},{0x83,0xE2},
    {0x84,0xE4},{0x85,0xE0},{0x86,0xE5},{0x87,0xE7},{0x88,0xEA},{0x89,0xEB},
    {0x8A,0xE8},{0x8B,0xEF},{0x8C,0xEE},{0x8D,0xEC},{0x8E,0xC4},{0x8F,0xC5},
    {0x90,0xC9},{0x91,0xE6},{0x92,0xC6},{0x93,0xF4},{0x94,0xF6},{0x95,0xF2},
    {0x96,0xFB},{0x97,0xF9},{0x98,0xFF},{0x99,0xD6},{0x9A,0xDC},{0x9B,0xA2},
    {0x9C,0xA3},{0x9D,0xA5},{0xA0,0xE1},{0xA1,0xED},{0xA2,0xF3},{0xA3,0xFA},
    {0xA4,0xF1},{0xA5,0xD1},{0xA6,0xAA},{0xA7,0xBA},{0xA8,0xBF},{0xAA,0xAC},
    {0xAB,0xBD},{0xAC,0xBC},{0xAD,0xA1},{0xAE,0xAB},{0xAF,0xBB},{0xB0,0xF8},
    {0xB1,0xA4},{0xB2,0xFD},{0xB5,0x91},{0xB6,0x14},{0xB7,0x9C},{0xBA,0x15},
    {0xBB,0xAF},{0xBC,0xA6},{0xBD,0xAE},{0xBF,0xA8},{0xC4,0x8E},{0xC5,0x8F},
    {0xC6,0x92},{0xC7,0x80},{0xC9,0x90},{0xD1,0x9D},{0xD6,0x99},{0xDC,0x9A},
    {0xDF,0x98},{0xE0,0x85},{0xE1,0xDF},{0xE2,0x83},{0xE4,0x84},{0xE5,0x86},
    {0xE6,0xB5},{0xE7,0x87},{0xE8,0x8A},{0xE9,0x82},{0xEA,0x88},{0xEB,0x89},
    {0xEC,0x8D},{0xED,0xAD},{0xEE,0x8C},{0xEF,0x8B},{0xF1,0xB1},{0xF2,0x95},
    {0xF3,0x9B},{0xF4,0x93},{0xF6,0xF7},{0xF7,0x94},{0xF8,0xB0},{0xF9,0x97},
    {0xFA,0xB7},{0xFB,0x96},{0xFC,0x81},{0xFD,0xB2},{0xFF,0xA0},
};

unsigned char InfoCharacter(unsigned char c)
{
    for (size_t i = 0; i < sizeof InfoPairs / sizeof InfoPairs[0]; i++)
        if (InfoPairs[i][0] == c)
            return InfoPairs[i][1];
    return c;
}

bool PayloadEnd(PlatFile *f, uint64_t *end)
{
    /* The trailer's last byte (0x3E, of the magic) is never zero, so
     * every zero byte before the certificate table is padding. */
    uint32_t padding = 0;
    if (!PlatSignedDataEnd(f, end, &padding))
        return false;
    *end -= padding;
    return true;
}

void LocatePayload(void)
{
    PayloadEmbedded = false;
    char self[TEXT_CAP];
    uint32_t n = PlatModulePath(self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return;
    PlatFile *f = PlatOpenRead(self, PlatShareRead | PlatShareWrite);
    if (!f)
        return;
    unsigned char magic[4];
    uint64_t size = 0;
    if (PayloadEnd(f, &size) && size >= 4 &&
        PlatSeek(f, (int64_t)size - 4, PlatFromStart, NULL) && PlatReadExact(f, magic, 4) &&
        GetLE32(magic) == PAYLOAD_MAGIC) {
        memcpy(PatchFilePath, self, n + 1);
        PayloadEmbedded = true;
    }
    PlatClose(f);
}

void ClosePatchFile(void)
{
    if (PatchFile) {
        PlatClose(PatchFile);
        PatchFile = NULL;
    }
}

void LoadPatch(void)
{
    /* A new load starts from nothing: the previous run's patch file and
     * buffered copy go first, so no copy is ever left behind. */
    ClosePatchFile();
    ReleaseEngineFiles();

    PatchFile = PlatOpenRead(PatchFilePath, PlatShareRead | PlatShareWrite);
    if (!PatchFile)
        RaiseForFailure(MsgCannotOpenPatch, PlatLastFailure());

    uint64_t size64 = 0;
    unsigned char trailer[8];
    if (!PayloadEnd(PatchFile, &size64) || size64 < 8 || size64 > 0xFFFFFFFFu ||
        !PlatSeek(PatchFile, (int64_t)size64 - 8, PlatFromStart, NULL) ||
        !PlatReadExact(PatchFile, trailer, 8))
        RaiseMessage(MsgPatchUnreadable);
    uint32_t size = (uint32_t)size64;
    uint32_t payloadLength = GetLE32(trailer);

    /* A header that would reach past the payload's end is cut short,
     * even where a signature follows to fill the read. */
    unsigned char header[HEADER_SIZE];
    if (payloadLength > size || payloadLength < HEADER_SIZE ||
        !PlatSeek(PatchFile, (int64_t)size - payloadLength, PlatFromStart, NULL) ||
        !PlatReadExact(PatchFile, header, HEADER_SIZE))
        RaiseMessage(MsgPatchUnreadable);
    if (GetLE32(trailer + 4) != PAYLOAD_MAGIC || GetLE32(header) != PAYLOAD_MAGIC)
        RaiseMessage(MsgNotAPatch);

    LoadedHeader.PayloadLength = payloadLength;
    LoadedHeader.FormatVersion = GetLE32(header + 4);
    LoadedHeader.LayoutMode = header[8];
    LoadedHeader.HeaderFlags = header[9];
    LoadedHeader.InfoLength = GetLE16(header + 74);

    BufferPayload(PatchFile, LoadedHeader.HeaderFlags, payloadLength - HEADER_SIZE);

    uint16_t infoLength = LoadedHeader.InfoLength;
    if (infoLength > INFO_CAP - 1)
        RaiseMessage(MsgDamagedPatch);          /* larger than any information block */
    ReadExact(InfoText, infoLength);
    InfoText[infoLength] = 0;
    ReadShortString(BackupFolderName);
    if (LoadedHeader.HeaderFlags & 2) {
        ReadShortString(RegistryKey);
        ReadShortString(RegistryValueName);
    }

    if (LoadedHeader.FormatVersion != FORMAT_VERSION) {
        snprintf(SourceRoot, TEXT_CAP, "%u", (unsigned)LoadedHeader.FormatVersion);
        RaiseMessage(MsgWrongVersion);
    }
    MultiFileMode = LoadedHeader.LayoutMode == 2;
    /* Replaced files go to TargetRoot\BackupFolderName\name: a name that
     * is empty, "." or leaves the target root would put the backup on
     * top of the target itself or outside the software's folder. */
    if (MultiFileMode) {
        if (!IsSafeRelativeName(BackupFolderName))
            RaiseMessage(MsgDamagedPatch);
        bool onlyDots = true;
        for (const char *p = BackupFolderName; *p; p++)
            if (*p != '.' && *p != ' ' && *p != '\\' && *p != '/')
                onlyDots = false;
        if (onlyDots)
            RaiseMessage(MsgDamagedPatch);
    }

    bool show = size != LastLoadedSize;
    if (show) {
        ReportInfo("Please wait while decoding&integrity checking the patch...");
        PumpMessages();
    }
    for (uint32_t i = 0; i < infoLength; i++) {
        if (InfoText[i] == '#' && i + 1 < infoLength && InfoText[i + 1] == '%') {
            InfoText[i] = 0;
            break;
        }
        unsigned char c = InfoCharacter((unsigned char)InfoText[i]);
        InfoText[i] = (char)(c ? c : 1);
    }
    if (show)
        ReportInfo(InfoText);
    RecordsStart = StreamPosition();
    LastLoadedSize = size;
}
